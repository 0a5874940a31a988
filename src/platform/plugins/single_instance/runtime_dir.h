// Where the single-instance socket lives: $XDG_RUNTIME_DIR, or else a private directory of this
// user under the temporary directory.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace quillet::platform::single_instance {

// $XDG_RUNTIME_DIR when it is set and not empty; otherwise private_runtime_dir() under the
// system's temporary directory ($TMPDIR or /tmp).
Result<std::filesystem::path> runtime_dir();

// `<temp_base>/quillet-<uid>`: created with mode 0700 when missing. An existing entry is used only
// when it is a real directory (not a symlink) owned by the calling user with mode exactly 0700.
Result<std::filesystem::path> private_runtime_dir(const std::filesystem::path& temp_base);

}  // namespace quillet::platform::single_instance
