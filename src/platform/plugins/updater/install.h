// Installing a verified package in place of the application directory, and repairing what an
// interrupted install left beside it.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

// Folder name of the application directory inside a package, and its executable.
inline constexpr std::string_view kPackageFolder = "quillet-desktop";
inline constexpr std::string_view kExecutableName = "quillet-desktop";
// Name prefix of the temporary directories an install makes beside the application directory.
inline constexpr std::string_view kTempPrefix = ".quillet-update-";

// The application directory of `executable` (empty: the running executable): the canonical
// folder named quillet-desktop that holds bin/quillet-desktop. A shared prefix such as /usr (its
// bin/ holds other programs, and it is not named so) is no application directory: it belongs to
// the package manager.
Result<std::filesystem::path> application_directory(const std::filesystem::path& executable);

// The application directory of `executable` when this copy can replace it: with the user's own
// rights (its parent folder is writable) or through pkexec.
Result<std::filesystem::path> replaceable_directory(const std::filesystem::path& executable);

// Unpacks `archive` into a fresh temporary directory beside `app_dir` and exchanges the two
// directories in one step (renameat2 with RENAME_EXCHANGE), falling back to two moves, and to a
// privileged swap through pkexec when rights are missing. The previous directory is put back
// when the new one cannot be placed. Touches the installed directory at the end. A stop request
// before the swap ends the install and removes the temporary directory; the swap itself is short
// and runs to its end (a pending administrator prompt is cancelled).
Result<void> install_package(std::string_view archive, const std::filesystem::path& app_dir,
                             std::stop_token stop = {});

// Repairs what an interrupted install left beside `app_dir`: a swap cut between its two moves is
// completed (the new directory, unpacked and checked, goes into place) or else rolled back (the
// previous one goes back), then every temporary directory that no running install holds is
// removed. A temporary directory is never removed while it holds the only application directory.
Result<void> repair_interrupted_install(const std::filesystem::path& app_dir);

// The fallback swap with plain moves: `app_dir` to `aside`, then `fresh` to `app_dir`; the
// previous directory is moved back when the second move fails.
Result<void> replace_by_moves(const std::filesystem::path& app_dir,
                              const std::filesystem::path& fresh,
                              const std::filesystem::path& aside);

// The fixed script that pkexec runs with /bin/sh for the privileged swap; its arguments are
// ($0) a name, then the application directory, the new directory and the aside path.
std::string_view privileged_swap_script();

}  // namespace quillet::platform::updater
