// Reading and writing the preferences file shell.json.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/shell_state.h"

namespace quillet::shell {

// Reads preferences from JSON text by the strict rules of shell.json: the text must be valid UTF-8
// without a byte-order mark; the top-level value is an object (whose one `region` member, if any,
// is null or a string; other members are skipped but must be well-formed) or an array of exactly
// one element read as the region; only white space may follow. Gives nothing on any error.
std::optional<Prefs> parse_prefs_text(std::string_view text);

// Reads shell.json. A missing or unreadable file, anything but a regular file (a named pipe, a
// symbolic link, a directory), a file over 1 MiB, a text with a NUL byte or nested deeper than the
// JSON reading limit, or one that does not read by the rules above gives the default preferences,
// silently.
Prefs read_prefs_file(const std::filesystem::path& path);

// Removes the temporary files "shell.json.tmp-*" that an interrupted write left beside `path`.
void remove_interrupted_prefs_writes(const std::filesystem::path& path);

// Appends the compact written form, e.g. {"region":"intl"} or {"region":null}.
void write_prefs_json(const Prefs& prefs, std::string& out);

// Stores the region choice: in memory, and in shell.json when its path is known. The file is
// replaced whole through a new temporary file in the same directory, so a failed write leaves the
// previous file as it was; the file keeps its permission bits. The in-memory choice stays even when
// the write fails; the error is the operating system's text for the failure.
Result<void> store_region(ShellState& state, std::string id);

}  // namespace quillet::shell
