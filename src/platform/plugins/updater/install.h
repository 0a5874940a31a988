// Installing a verified package in place of the application directory.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quillet::updater {

// Folder name of the application directory inside a package, and its executable.
inline constexpr std::string_view kPackageFolder = "quillet-desktop";
inline constexpr std::string_view kExecutableName = "quillet-desktop";

// The application directory of `executable` (empty: the running executable): the canonical
// folder that holds bin/quillet-desktop. A shared prefix such as /usr (its bin/ holds other
// programs) is no application directory: it belongs to the package manager.
Result<std::filesystem::path> application_directory(const std::filesystem::path& executable);

// Unpacks `archive` into a fresh temporary directory beside `app_dir` and exchanges the two
// directories in one step (renameat2 with RENAME_EXCHANGE), falling back to two moves, and to a
// privileged swap through pkexec when rights are missing. The previous directory is put back
// when the new one cannot be placed. Touches the installed directory at the end.
Result<void> install_package(std::string_view archive, const std::filesystem::path& app_dir);

// The fallback swap with plain moves: `app_dir` to `aside`, then `fresh` to `app_dir`; the
// previous directory is moved back when the second move fails.
Result<void> replace_by_moves(const std::filesystem::path& app_dir,
                              const std::filesystem::path& fresh,
                              const std::filesystem::path& aside);

// The fixed script that pkexec runs with /bin/sh for the privileged swap; its arguments are
// ($0) a name, then the application directory, the new directory and the aside path.
std::string_view privileged_swap_script();

}  // namespace quillet::updater
