/*
 * Finds the per-user configuration, data and cache folders and creates private folders inside
 * them. resolve_user_dir tries the XDG variable, then HOME, then the password database through the
 * password_home callback in UserDirSources, so every source can be supplied by hand; user_dir
 * fills those sources from the running process. create_private_dirs walks an absolute path one
 * component at a time, making missing folders through make_dir_0700, and private_app_dir builds on
 * it to make one child folder named by a checked identifier and strip its group and other access.
 * app_dir chains user_dir and private_app_dir.
 */
#include "platform/user_dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace quillet::platform {

namespace {

namespace fs = std::filesystem;

// An empty value comes back as an empty string rather than nullopt; absolute() then rejects it
// just like an unset one.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Only absolute paths count: unset, empty and relative values are ignored alike.
bool absolute(std::string_view value) {
  return !value.empty() && value.front() == '/';
}
bool absolute(const std::optional<std::string>& value) {
  return value && absolute(std::string_view(*value));
}

// The parts that differ per folder kind: the XDG variable name (used here only in error text), the
// default path below home, and the word for the folder in messages.
struct Place {
  const char* variable;
  const char* below_home;
  const char* name;
};

Place place_of(UserDir which) {
  switch (which) {
    case UserDir::config:
      return {"XDG_CONFIG_HOME", ".config", "configuration"};
    case UserDir::data:
      return {"XDG_DATA_HOME", ".local/share", "data"};
    case UserDir::cache:
      return {"XDG_CACHE_HOME", ".cache", "cache"};
  }
  // Reached only for a value outside the three enumerators; it falls back to the data folder,
  // matching xdg_value below.
  return {"XDG_DATA_HOME", ".local/share", "data"};
}

const std::optional<std::string>& xdg_value(UserDir which, const UserDirSources& sources) {
  switch (which) {
    case UserDir::config:
      return sources.xdg_config_home;
    case UserDir::data:
      return sources.xdg_data_home;
    case UserDir::cache:
      return sources.xdg_cache_home;
  }
  return sources.xdg_data_home;
}

// An existing path counts as success, so several callers may create the same folder at once; only
// a folder this call made gets its mode forced.
Result<void> make_dir_0700(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno == EEXIST) return {};  // made by someone else meanwhile: left as it is
    return make_error("cannot create " + dir.string() + ": " + os_error_text(errno));
  }
  // The umask may have taken bits away; the folder is new and ours, so set the mode outright.
  if (::chmod(dir.c_str(), 0700) != 0) {
    return make_error("cannot set the mode of " + dir.string() + ": " + os_error_text(errno));
  }
  return {};
}

// Keeps the identifier one path component, so <base>/<identifier> is a direct child of base: "..",
// "." or "a/b" would point elsewhere.
bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string_view::npos &&
         identifier.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::string> password_home() {
  const uid_t uid = ::getuid();
  // sysconf may report no limit (-1); 16384 bytes are used then.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // A too-small buffer doubles and retries up to 1 MiB; from 16384 bytes that is six doublings,
    // after which ERANGE falls through and is reported as an error.
    if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0) return make_error("cannot read the password database: " + os_error_text(rc));
    break;
  }
  // getpwuid_r returns 0 with a null result when the user has no entry, so that case is checked
  // apart from read errors.
  if (found == nullptr) {
    return make_error("the password database has no entry for user " + std::to_string(uid));
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return make_error("the password database gives no absolute home directory for user " +
                      std::to_string(uid));
  }
  return std::string(found->pw_dir);
}

UserDirSources process_user_dir_sources() {
  return UserDirSources{env("XDG_CONFIG_HOME"), env("XDG_DATA_HOME"), env("XDG_CACHE_HOME"),
                        env("HOME"), &password_home};
}

Result<fs::path> resolve_user_dir(UserDir which, const UserDirSources& sources) {
  const Place place = place_of(which);
  // For config, XDG_CONFIG_HOME="cfg" is relative and skipped; HOME="/home/a" then gives
  // /home/a/.config and the password database is never asked.
  if (const auto& xdg = xdg_value(which, sources); absolute(xdg)) return fs::path(*xdg);
  if (absolute(sources.home)) return fs::path(*sources.home) / place.below_home;
  // The callback may be empty when sources are built by hand; that case becomes an error text
  // instead of a call.
  Result<std::string> home = sources.password_home
                                 ? sources.password_home()
                                 : Result<std::string>(make_error("no password database to ask"));
  if (home && absolute(std::string_view(*home))) return fs::path(*home) / place.below_home;
  // When the password database answered but with a relative home, its result holds no error, so a
  // fixed phrase stands in for the error text.
  return make_error(std::string("cannot find the user's ") + place.name + " folder: neither " +
                    place.variable + " nor HOME is an absolute path, and " +
                    (home ? "the password database gives no absolute home" : home.error()));
}

Result<fs::path> user_dir(UserDir which) {
  return resolve_user_dir(which, process_user_dir_sources());
}

Result<void> create_private_dirs(const fs::path& dir) {
  if (!dir.is_absolute()) return make_error("not an absolute path: " + dir.string());
  // Normalising drops "." and ".." lexically, so the walk never creates them; a trailing slash
  // leaves an empty last part, skipped in the loop.
  const fs::path normal = dir.lexically_normal();
  fs::path current = normal.root_path();
  for (const fs::path& part : normal.relative_path()) {
    if (part.empty()) continue;
    current /= part;
    struct stat st {};
    // An existing component is left as it is, whatever its mode or type; only the full path is
    // checked to be a folder, after the loop.
    if (::stat(current.c_str(), &st) == 0) continue;
    if (errno != ENOENT) {
      return make_error("cannot inspect " + current.string() + ": " + os_error_text(errno));
    }
    if (auto made = make_dir_0700(current); !made) return made;
  }
  struct stat st {};
  // This final check also covers a path that existed from the start, such as a base that is a
  // regular file.
  if (::stat(normal.c_str(), &st) != 0) {
    return make_error("cannot inspect " + normal.string() + ": " + os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return make_error(normal.string() + " is not a folder");
  return {};
}

Result<fs::path> private_app_dir(const fs::path& base, std::string_view identifier) {
  if (!valid_identifier(identifier)) {
    return make_error("invalid application identifier for a folder name: " +
                      std::string(identifier));
  }
  // The base is made first so the parent of dir exists; dir then goes through the same 0700
  // helper, which accepts one that already exists.
  if (auto made = create_private_dirs(base); !made) return make_error(made.error());
  const fs::path dir = base.lexically_normal() / std::string(identifier);
  if (auto made = make_dir_0700(dir); !made) return make_error(made.error());

  // Checked and tightened through one descriptor, so the folder looked at is the one changed.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return make_error("cannot open the folder " + dir.string() + ": " + os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return make_error("cannot inspect " + dir.string() + ": " + os_error_text(errno));
  }
  // A folder owned by another user is refused rather than changed.
  if (st.st_uid != ::geteuid()) return make_error(dir.string() + " belongs to another user");
  // 07077 catches setuid, setgid, sticky and every group or other bit; the new mode keeps only the
  // owner bits, so 0755 becomes 0700 and 02770 becomes 0700.
  if ((st.st_mode & 07077) != 0 && ::fchmod(fd.get(), st.st_mode & 0700) != 0) {
    return make_error("cannot make " + dir.string() + " private: " + os_error_text(errno));
  }
  return dir;
}

// Errors of user_dir are passed on as a new error of the path result type; the identifier is
// checked inside private_app_dir.
Result<fs::path> app_dir(UserDir which, std::string_view identifier) {
  auto base = user_dir(which);
  if (!base) return make_error(base.error());
  return private_app_dir(*base, identifier);
}

}  // namespace quillet::platform
