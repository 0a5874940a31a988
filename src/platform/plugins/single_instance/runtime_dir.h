// Where the single-instance socket lives: $XDG_RUNTIME_DIR when it is a directory of this user
// that no one else may write, or else a private directory of this user under the temporary
// directory.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace quillet::platform::single_instance {

// The directory that `xdg_runtime_dir` names when it is an absolute path of a directory owned by
// the calling user without write access for group or others (its real path); nothing otherwise.
std::optional<std::filesystem::path> usable_runtime_dir(const char* xdg_runtime_dir);

// usable_runtime_dir($XDG_RUNTIME_DIR), or else fallback_runtime_dir().
Result<std::filesystem::path> runtime_dir();

// private_runtime_dir() under the system's temporary directory ($TMPDIR or /tmp).
Result<std::filesystem::path> fallback_runtime_dir();

// `<temp_base>/quillet-<uid>`: created with mode 0700 when missing. An existing entry is used only
// when it is a real directory (not a symlink) owned by the calling user with mode exactly 0700.
Result<std::filesystem::path> private_runtime_dir(const std::filesystem::path& temp_base);

}  // namespace quillet::platform::single_instance
