// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart) whose Exec is the
// running executable followed by --autostart.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::autostart {

// The one argument a start at login passes.
inline constexpr std::string_view kAutostartArgument = "--autostart";

// Where the entry of `identifier` lives, from the current environment.
Result<std::filesystem::path> entry_path(std::string_view identifier);

// Enabled: the entry exists and does not say Hidden=true.
Result<bool> is_enabled(std::string_view identifier);
// Writes the entry for the running executable (replacing any earlier one).
Result<void> enable(std::string_view identifier);
// Removes the entry; an absent entry is fine.
Result<void> disable(std::string_view identifier);

// The desktop entry text that starts `executable` with --autostart.
std::string desktop_entry_text(const std::filesystem::path& executable);

// `argument` quoted for an Exec key: double quotes, with ", `, $ and \ escaped, % doubled, then
// escaped again as a desktop entry string value.
std::string quote_exec_argument(std::string_view argument);

}  // namespace quillet::autostart
