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
// A file that only the release archive carries (the .deb and `cmake --install` do not): an
// application directory that holds it was unpacked from the archive and updates itself, whatever
// its folder is named. Every update package carries it too.
inline constexpr std::string_view kReleaseArchiveMarker = "share/quillet-desktop/release-archive";
// Name prefix of the temporary directories an install makes beside the application directory.
inline constexpr std::string_view kTempPrefix = ".quillet-update-";

// The application directory of `executable` (empty: the running executable): the canonical
// folder, of any name, that holds bin/quillet-desktop and the release archive's marker. A system
// package's install (no marker) and a shared prefix such as /usr/local (its bin/ holds other
// programs) are no application directory: their installer updates them. Neither is a build
// folder (no bin/, no marker).
Result<std::filesystem::path> application_directory(const std::filesystem::path& executable);

// The application directory of `executable` when this copy can replace it: with the user's own
// rights (its parent folder is writable) or through pkexec.
Result<std::filesystem::path> replaceable_directory(const std::filesystem::path& executable);

// Where an install of `app_dir` unpacks its package: beside it, on the same file system, or in the
// user's temporary folder when its parent folder is not writable (the swap then needs
// administrator rights anyway).
std::filesystem::path unpack_place(const std::filesystem::path& app_dir);

// Unpacks `archive` into a fresh temporary directory beside `app_dir` and exchanges the two
// directories in one step (renameat2 with RENAME_EXCHANGE), falling back to two moves, and to a
// privileged swap through pkexec when rights are missing. Before the swap the unpacked copy must be
// whole and able to run: the file system has room for it before anything is written, every write
// succeeded, every file has the size that the archive gave it and is flushed to disk, the package
// is a release archive, and its bin/quillet-desktop --version names `version`. The previous
// directory is put back when the new one cannot be placed; no failure removes the only whole
// application directory. Touches the installed directory at the end. A stop request before the
// swap ends the install and removes the temporary directory; the swap itself is short and runs to
// its end (a pending administrator prompt is cancelled).
Result<void> install_package(std::string_view archive, const std::filesystem::path& app_dir,
                             std::string_view version, std::stop_token stop = {});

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
