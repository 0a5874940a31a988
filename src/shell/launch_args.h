// The process arguments that change how the shell starts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::shell {

inline constexpr std::string_view kAutostartFlag = "--autostart";
inline constexpr std::string_view kVersionFlag = "--version";
inline constexpr std::string_view kHelpFlag = "--help";

// Whether any argument, the program name included, is exactly "--autostart", byte for byte.
bool has_autostart_flag(std::span<const std::string> args);

// What the command line asks for instead of starting the program.
enum class InfoRequest { None, Version, Help };

// The first argument after the program name that is exactly "--version" or "--help", byte for
// byte; None when there is neither. Every other argument is left to the program.
InfoRequest info_request(std::span<const std::string> args);

// The arguments after the program name that look like options (they begin with "-" and are
// longer than it) but are none of --autostart, --help and --version, in order. The program
// names them and goes on: desktop launchers may add arguments of their own.
std::vector<std::string> unknown_options(std::span<const std::string> args);
// "unknown option <option>; see --help" and a line end.
std::string unknown_option_text(std::string_view option);

// "<product> <version>" and a line end.
std::string version_text(std::string_view product, std::string_view version);
// A short usage text naming the program by the last part of args[0] ("quillet-desktop" when
// there is none).
std::string usage_text(std::span<const std::string> args);

}  // namespace quillet::shell
