/*
 * Answers the OS information queries from build-time macros, os-release, uname, gethostname and
 * the locale environment variables. version reads the first os-release file that opens and falls
 * back to the kernel release. locale takes the first set, non-empty variable and converts its
 * POSIX name with bcp47_from_posix.
 */
#include "platform/plugins/os/os_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/ascii.h"

namespace quillet::platform::os {

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An empty text fails, so a name such as "_US" is rejected by the language check.
bool all_of(std::string_view text, bool (*pred)(char)) {
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return !text.empty();
}

}  // namespace

std::string arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loongarch64";
#else
  // Only on architectures not listed above is the running kernel asked, so the answer then comes
  // from uname rather than from the build.
  struct utsname names {};
  return uname(&names) == 0 ? names.machine : "unknown";
#endif
}

std::string exe_extension() {
  return "";
}
std::string family() {
  return "unix";
}
std::string os_type() {
  return "linux";
}
std::string platform() {
  return "linux";
}

std::optional<std::string> os_release_version_id(std::string_view os_release) {
  std::istringstream lines{std::string(os_release)};
  std::string line;
  std::optional<std::string> found;
  while (std::getline(lines, line)) {
    std::string_view entry = trim(line);
    constexpr std::string_view key = "VERSION_ID=";
    // Lines without the key, comments included, are skipped; when the key appears more than once,
    // the last VERSION_ID wins.
    if (entry.substr(0, key.size()) != key) continue;
    std::string_view value = trim(entry.substr(key.size()));
    // Matching quotes are stripped, so "22.04" and '22.04' both give 22.04; a quote with no
    // partner stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    found = std::string(value);
  }
  // VERSION_ID="" counts as absent.
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::string version() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = read_file(path)) {
      if (auto id = os_release_version_id(*text)) return *id;
      // The first file that opens ends the search even without a VERSION_ID; /usr/lib/os-release
      // is read only when /etc/os-release cannot be opened.
      break;
    }
  }
  struct utsname names {};
  return uname(&names) == 0 ? names.release : "";
}

std::string hostname() {
  std::array<char, 256> name{};
  // The last byte is never written, so the zero-filled array stays terminated even when the name
  // is truncated.
  if (gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

std::optional<std::string> bcp47_from_posix(std::string_view posix) {
  // language[_territory][.codeset][@modifier]
  std::string_view name = posix.substr(0, posix.find_first_of(".@"));
  // Trace: "en_US.UTF-8@euro" cuts to "en_US", which splits into language "en" and region "US" and
  // gives "en-US"; "de" gives "de"; "C.UTF-8" cuts to "C" and gives none.
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  const size_t underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  if (language.size() < 2 || language.size() > 8 || !all_of(language, is_ascii_alpha)) {
    return std::nullopt;
  }
  std::string tag;
  for (char c : language) tag += ascii_lower(c);
  if (underscore != std::string_view::npos) {
    const std::string_view region = name.substr(underscore + 1);
    // A region is two or three letters or digits, so "es_419" gives "es-419".
    if (region.size() < 2 || region.size() > 3 || !all_of(region, is_ascii_alnum)) {
      return std::nullopt;
    }
    tag += '-';
    for (char c : region) tag += ascii_upper(c);
  }
  return tag;
}

std::optional<std::string> locale() {
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    std::string_view text = value;
    // LANGUAGE holds a colon-separated list and only its first entry is used, so "fr:en" gives
    // "fr".
    if (variable == std::string_view("LANGUAGE")) text = text.substr(0, text.find(':'));
    if (text.empty()) continue;
    // The first set, non-empty variable decides even when it does not convert: an invalid LC_ALL
    // yields none without consulting LANG.
    return bcp47_from_posix(text);
  }
  return std::nullopt;
}

}  // namespace quillet::platform::os
