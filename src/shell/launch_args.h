// The process arguments that change how the shell starts.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillet::shell {

inline constexpr std::string_view kAutostartFlag = "--autostart";

// Whether any argument, the program name included, is exactly "--autostart", byte for byte.
bool has_autostart_flag(std::span<const std::string> args);

}  // namespace quillet::shell
