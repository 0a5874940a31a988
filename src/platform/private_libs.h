// Where the program finds its own libraries (the GUI module, the command bridge's web-process
// extension), and the check that no other user can have put them there.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace quillet::platform {

// The folder of the program's private libraries, found from the layout the running executable
// is in, and from nowhere else:
// - run from the build folder it was built in: that build's lib/quillet-desktop, an absolute path
//   fixed when the program was built;
// - installed as <prefix>/bin/<program> (an application folder, the .deb):
// <prefix>/lib/quillet-desktop.
Result<std::filesystem::path> private_lib_dir();

// The same for an executable at `exe` (a real path) and the build folder `build_dir` (empty for
// none).
Result<std::filesystem::path> private_lib_dir_for(const std::filesystem::path& exe,
                                                  const std::filesystem::path& build_dir);

// `lib_dir / relative` when no other user can have changed it: it is a regular file, and it and
// every folder from it up to the root belong to this user or to root. Neither the file nor a
// folder from it up to `lib_dir` may be writable by another user; a folder above `lib_dir` may
// be only when its sticky bit keeps others from moving what is in it (as /tmp). Otherwise a
// text that says which file or folder and why.
Result<std::filesystem::path> checked_library(const std::filesystem::path& lib_dir,
                                              const std::filesystem::path& relative);

}  // namespace quillet::platform
