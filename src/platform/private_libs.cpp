/*
 * Locates the program's private library folder and checks a library file inside it.
 * private_lib_dir reads the executable's path from /proc/self/exe. It picks the build tree's
 * lib/quillet-desktop when the executable lies under the compiled-in build folder; otherwise it
 * uses the one beside a bin folder. checked_library then walks from the file up to the root,
 * rejecting symbolic links, entries owned by neither the user nor root, and entries others can
 * write.
 */
#include "platform/private_libs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/os_error.h"

namespace quillet::platform {

namespace {

// The build folder that this program was built in (see CMakeLists.txt).
#ifndef QUILLET_BUILD_DIR
#define QUILLET_BUILD_DIR ""
#endif
// When the build defines no QUILLET_BUILD_DIR this is empty, and only the installed layout is
// looked for.
constexpr const char* kBuildDir = QUILLET_BUILD_DIR;

const std::filesystem::path kLibFolder = std::filesystem::path("lib") / "quillet-desktop";

bool is_within(const std::filesystem::path& path, const std::filesystem::path& dir) {
  // Compares whole components: true only when dir is a strict prefix of path; e.g. /b/out holds
  // /b/out/app, but not /b/out itself or /b/outer/app.
  auto [dir_end, path_at] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return dir_end == dir.end() && path_at != path.end();
}

// Written by a user other than the owner, or by a group that may hold other users.
bool writable_by_others(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  // Group write counts unless both the owner and the group are this process's effective ones; e.g.
  // 0775 with the user's own group passes, with another group fails.
  return (st.st_mode & S_IWGRP) && !(st.st_uid == ::geteuid() && st.st_gid == ::getegid());
}

Result<void> check_entry(const std::filesystem::path& path, bool sticky_may_be_shared) {
  struct stat st {};
  // lstat examines a link itself rather than its target, so the link test below can see it.
  if (::lstat(path.c_str(), &st) != 0) {
    return make_error(path.string() + ": " + os_error_message(errno));
  }
  if (S_ISLNK(st.st_mode)) return make_error(path.string() + " is a symbolic link");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return make_error(path.string() + " belongs to another user");
  }
  const bool shared_but_sticky =
      sticky_may_be_shared && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if (writable_by_others(st) && !shared_but_sticky) {
    return make_error(path.string() + " can be written by other users");
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> private_lib_dir_for(const std::filesystem::path& exe,
                                                  const std::filesystem::path& build_dir) {
  if (!build_dir.empty()) {
    std::error_code error;
    // Canonicalised because /proc/self/exe yields a link-resolved path; if the folder is gone the
    // error is ignored and the installed layout is tried.
    const auto real_build = std::filesystem::canonical(build_dir, error);
    if (!error && is_within(exe, real_build)) return real_build / kLibFolder;
  }
  const auto bin = exe.parent_path();
  // E.g. /opt/q/bin/quillet gives /opt/q/lib/quillet-desktop.
  if (bin.filename() == "bin") return bin.parent_path() / kLibFolder;
  std::string where = build_dir.empty() ? "" : " nor in its build folder " + build_dir.string();
  return make_error("cannot find the program's libraries: " + exe.string() +
                    " is neither in the bin folder of an installation" + where);
}

Result<std::filesystem::path> private_lib_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the program's folder: " + error.message());
  return private_lib_dir_for(exe, kBuildDir);
}

Result<std::filesystem::path> checked_library(const std::filesystem::path& lib_dir,
                                              const std::filesystem::path& relative) {
  const auto file = lib_dir / relative;
  struct stat st {};
  // A missing file passes this test and is reported by check_entry's lstat; a link is let through
  // here and then rejected by check_entry.
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    return make_error(file.string() + " is not a regular file");
  }
  // From the file up to the library folder nothing may be open to others; above it, a shared
  // folder with the sticky bit is as safe as a closed one.
  bool above_lib_dir = false;
  // parent_path of the root is the root itself, so the root check ends the walk after every
  // ancestor is checked.
  for (auto path = file;; path = path.parent_path()) {
    if (auto checked = check_entry(path, above_lib_dir); !checked) return Error{checked.error()};
    // Set only after lib_dir itself is checked, so lib_dir and everything below it must be closed
    // to others; only its ancestors may be sticky shared folders.
    if (path == lib_dir) above_lib_dir = true;
    if (path == path.root_path() || path.empty()) break;
  }
  return file;
}

}  // namespace quillet::platform
