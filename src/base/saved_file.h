// Small files that the program keeps for itself (preferences, window state): read with a bound,
// written whole so that a reader never sees a half-written file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet {

// Far above anything the program writes; a larger file is not one of ours.
inline constexpr std::size_t kSavedFileMaxBytes = 1024 * 1024;

// Reads the whole file, or nothing. The file is opened without blocking and without following a
// symbolic link in its place; anything but a regular file (a directory, a named pipe, a device, a
// link), a file larger than `max_bytes`, any open or read error and an allocation failure all give
// nothing.
std::optional<std::string> read_saved_file(const std::filesystem::path& path,
                                           std::size_t max_bytes = kSavedFileMaxBytes);

// Replaces `path` whole with `data`: a new temporary file "<name>.tmp-XXXXXX" beside it (created
// exclusively, never an existing file or link), written and flushed, then renamed over `path`. The
// replaced file's permission bits carry over to the new one; a new file gets `new_file_mode`
// before the process's file-creation mask. On failure the temporary file is removed, `path` is left
// as it was, and the error is the operating system's text ("<message> (os error <n>)"). The parent
// directory must exist.
Result<void> replace_file(const std::filesystem::path& path, std::string_view data,
                          mode_t new_file_mode = 0666);

// Removes what interrupted writes left in `dir`: every entry whose name matches the fnmatch(3)
// `pattern` and that is a regular file or a symbolic link (the link itself, not its target).
// Directories and anything else are left alone; errors are ignored.
void remove_leftover_files(const std::filesystem::path& dir, std::string_view pattern);

}  // namespace quillet
