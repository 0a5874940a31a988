/*
 * Picks a directory for the single-instance socket. XDG_RUNTIME_DIR is used when it is absolute,
 * resolves, and is a directory owned by this user that group and others cannot write. Otherwise a
 * per-user directory under the temp directory is used. It is created with mode 0700, or, if it
 * already exists, accepted only as a real directory owned by this user with exactly that mode.
 */
#include "platform/plugins/single_instance/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "base/os_error.h"

namespace quillet::platform::single_instance {

namespace {

Result<void> check_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    return make_error("cannot inspect " + dir.string() + ": " + os_error_message(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    return make_error(dir.string() + " is not a directory");
  }
  if (st.st_uid != ::getuid()) {
    return make_error(dir.string() + " is owned by another user");
  }
  // The mask keeps the setuid, setgid and sticky bits, so those also fail the check. lstat makes a
  // symlink in the directory's place fail the S_ISDIR test.
  if ((st.st_mode & 07777) != 0700) {
    return make_error(dir.string() + " is not private (mode must be 0700)");
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> private_runtime_dir(const std::filesystem::path& temp_base) {
  const auto dir = temp_base / ("quillet-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the directory is ours, so set the mode outright.
    if (::chmod(dir.c_str(), 0700) != 0) {
      return make_error("cannot set the mode of " + dir.string() + ": " + os_error_message(errno));
    }
  } else if (errno != EEXIST) {
    return make_error("cannot create " + dir.string() + ": " + os_error_message(errno));
  }
  if (auto checked = check_private_dir(dir); !checked) return make_error(checked.error());
  return dir;
}

std::optional<std::filesystem::path> usable_runtime_dir(const char* xdg_runtime_dir) {
  if (xdg_runtime_dir == nullptr || xdg_runtime_dir[0] != '/') return std::nullopt;
  std::error_code ec;
  auto dir = std::filesystem::canonical(xdg_runtime_dir, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  return dir;
}

Result<std::filesystem::path> runtime_dir() {
  if (auto dir = usable_runtime_dir(std::getenv("XDG_RUNTIME_DIR"))) return *dir;
  return fallback_runtime_dir();
}

Result<std::filesystem::path> fallback_runtime_dir() {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  // When no temp directory can be found, this falls back to /tmp instead of failing.
  if (ec) temp = "/tmp";
  return private_runtime_dir(temp);
}

}  // namespace quillet::platform::single_instance
