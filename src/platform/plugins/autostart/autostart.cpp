/*
 * Reads, writes and removes the XDG autostart entry of an application. entry_path turns the
 * identifier into a file under the user's config directory. desktop_entry_text builds the entry:
 * desktop_string_value escapes its string values and quote_exec_argument quotes its Exec command.
 * enable, is_enabled and disable then write, read and remove that file. running_executable and
 * enable both pass the executable through require_executable_file, so the entry enable writes
 * names only an absolute path to an existing regular file.
 */
#include "platform/plugins/autostart/autostart.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/os_error.h"
#include "platform/glib_handles.h"
#include "platform/user_dirs.h"

namespace quillet::platform::autostart {

namespace {

using platform::GErrorPtr;

// The executable must still lie where the entry will name it.
Result<void> require_executable_file(const std::filesystem::path& executable) {
  // The error_code overload does not throw; a path that cannot be examined counts as not a file.
  std::error_code error;
  if (!executable.is_absolute() || !std::filesystem::is_regular_file(executable, error)) {
    return make_error("the program's executable is not at " + executable.string());
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  // read_symlink only reads the link's target; the check below is what rejects a target that no
  // longer exists.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running executable: " + error.message());
  if (auto found = require_executable_file(path); !found) return make_error(found.error());
  return path;
}

Result<std::filesystem::path> entry_path(std::string_view identifier) {
  // A slash would place the entry outside the autostart directory, and an empty identifier would
  // name the file ".desktop".
  if (identifier.empty() || identifier.find('/') != std::string_view::npos) {
    return make_error("invalid application identifier for autostart: " + std::string(identifier));
  }
  auto home = platform::user_dir(platform::UserDir::config);
  if (!home) return make_error(home.error());
  return *home / "autostart" / (std::string(identifier) + ".desktop");
}

// Only the first leading space becomes \s: "  a\b" gives "\s a\\b". A newline in a name becomes
// the two characters \n, so the value stays on one line.
std::string desktop_string_value(std::string_view text) {
  std::string value;
  if (text.starts_with(' ')) {
    value += "\\s";
    text.remove_prefix(1);
  }
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// Trace for /opt/a$b: quoting gives "/opt/a\$b", and the string escaping then doubles the
// backslash to "/opt/a\\$b". A reader first undoes the string escape and then the Exec quoting,
// getting back /opt/a$b. The % is doubled because Exec treats %x as a field code.
std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return desktop_string_value(quoted);
}

std::string desktop_entry_text(std::string_view identifier, const std::filesystem::path& executable,
                               const EntryTexts& texts) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + desktop_string_value(texts.name) + "\n";
  text += "Comment=" + desktop_string_value(texts.comment) + "\n";
  text += "Icon=" + desktop_string_value(identifier) + "\n";
  // The fixed argument is left outside the quotes since it contains no character that needs
  // escaping.
  text += "Exec=" + quote_exec_argument(executable.string()) + " " +
          std::string(kAutostartArgument) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<bool> is_enabled(std::string_view identifier) {
  auto path = entry_path(identifier);
  if (!path) return make_error(path.error());
  std::error_code error;
  // An unreadable path is an error rather than "disabled"; only a clean absence reports false.
  const bool exists = std::filesystem::exists(*path, error);
  if (error) return make_error("cannot read " + path->string() + ": " + error.message());
  if (!exists) return false;
  platform::HandlePtr<GKeyFile, g_key_file_free> file(g_key_file_new());
  GError* raw_error = nullptr;
  // A file that exists but does not parse as a key file is an error, not "disabled".
  if (!g_key_file_load_from_file(file.get(), path->c_str(), G_KEY_FILE_NONE, &raw_error)) {
    GErrorPtr load_error(raw_error);
    return make_error("cannot read " + path->string() + ": " + raw_error->message);
  }
  raw_error = nullptr;
  const gboolean hidden = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                 G_KEY_FILE_DESKTOP_KEY_HIDDEN, &raw_error);
  GErrorPtr hidden_error(raw_error);  // absent or not a boolean: not hidden
  // Only a Hidden key that parses as true turns an existing entry off.
  return !(hidden && !hidden_error);
}

Result<void> enable(std::string_view identifier, const std::filesystem::path& executable,
                    const EntryTexts& texts) {
  auto path = entry_path(identifier);
  if (!path) return make_error(path.error());
  // Checked before the directory is created, so a bad executable leaves the file system unchanged.
  if (auto found = require_executable_file(executable); !found) return found;
  const std::string dir = path->parent_path().string();
  // The 0700 mode applies only to directories this call creates; existing ones keep theirs.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return make_error("cannot create " + dir + ": " + os_error_message(errno));
  }
  const std::string text = desktop_entry_text(identifier, executable, texts);
  GError* raw_error = nullptr;
  // GLib writes a temporary file and renames it over the old entry, so the earlier entry is
  // replaced as a whole.
  if (!g_file_set_contents(path->c_str(), text.data(), static_cast<gssize>(text.size()),
                           &raw_error)) {
    GErrorPtr write_error(raw_error);
    return make_error("cannot write " + path->string() + ": " + raw_error->message);
  }
  return {};
}

Result<void> disable(std::string_view identifier) {
  auto path = entry_path(identifier);
  if (!path) return make_error(path.error());
  std::error_code error;
  // remove reports no error for a missing file, so disabling an absent entry succeeds.
  std::filesystem::remove(*path, error);
  if (error) return make_error("cannot remove " + path->string() + ": " + error.message());
  return {};
}

}  // namespace quillet::platform::autostart
