// Basic facts about the operating system, as the OS information service reports them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::platform::os {

// The CPU architecture the program was built for: "x86_64", "aarch64", "x86", "arm", ...
std::string arch();
// The file-name extension of executables: empty on Linux.
std::string exe_extension();
// "unix".
std::string family();
// "linux".
std::string os_type();
// "linux".
std::string platform();
// The system's version: VERSION_ID of os-release when it has one, else the kernel release.
std::string version();
// The host's name; empty when it cannot be read.
std::string hostname();

// The user's preferred locale as a BCP-47 tag ("en-US"), from the first of LANGUAGE (its first
// entry), LC_ALL, LC_MESSAGES and LANG that is set and not empty; none for C and POSIX.
std::optional<std::string> locale();

// A POSIX locale name ("en_US.UTF-8@euro") as a BCP-47 tag ("en-US"); none for C, POSIX or a
// name that is not a locale.
std::optional<std::string> bcp47_from_posix(std::string_view posix);

// The VERSION_ID of an os-release text, unquoted; none when absent.
std::optional<std::string> os_release_version_id(std::string_view os_release);

}  // namespace quillet::platform::os
