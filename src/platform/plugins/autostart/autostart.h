// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart) whose Exec is the
// program's executable at its stable path followed by --autostart. Like the installed desktop
// entry, it names the product, says what it is and shows the icon named by the identifier.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::autostart {

// The one argument a start at login passes.
inline constexpr std::string_view kAutostartArgument = "--autostart";

// What the entry tells the user: the product's name and a line on what it is.
struct EntryTexts {
  std::string name;
  std::string comment;
};

// Where the entry of `identifier` lives, from the current environment.
Result<std::filesystem::path> entry_path(std::string_view identifier);

// Enabled: the entry exists and does not say Hidden=true.
Result<bool> is_enabled(std::string_view identifier);
// Writes the entry that starts `executable` (replacing any earlier one). Fails, writing nothing,
// unless `executable` is an absolute path to an existing regular file.
Result<void> enable(std::string_view identifier, const std::filesystem::path& executable,
                    const EntryTexts& texts);
// Removes the entry; an absent entry is fine.
Result<void> disable(std::string_view identifier);

// The path the running executable was started from, resolved. Read it at start: once the program
// has been replaced in place, the running image no longer lies at a stable path (the kernel then
// names it "... (deleted)"), and such a path is refused.
Result<std::filesystem::path> running_executable();

// The desktop entry text that starts `executable` with --autostart, with `identifier` as its icon.
std::string desktop_entry_text(std::string_view identifier, const std::filesystem::path& executable,
                               const EntryTexts& texts);

// `text` as a desktop entry string value: backslash, newline, tab and carriage return escaped,
// and a space at the start written as \s (a reader drops it otherwise).
std::string desktop_string_value(std::string_view text);

// `argument` quoted for an Exec key: double quotes, with ", `, $ and \ escaped, % doubled, then
// escaped again as a desktop entry string value.
std::string quote_exec_argument(std::string_view argument);

}  // namespace quillet::platform::autostart
