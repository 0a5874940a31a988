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

Result<std::filesystem::path> runtime_dir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg);
  }
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return private_runtime_dir(temp);
}

}  // namespace quillet::platform::single_instance
