/*
 * Reads and writes the program's own small files with POSIX calls directly. The bounded read
 * accepts only a regular file. The replace writes an exclusively created temporary file, syncs and
 * closes it, then renames it over the target. The sweep deletes matching files or links that an
 * interrupted write left behind. write_all and random_suffix serve only replace_file.
 */
#include "base/saved_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "base/os_error.h"
#include "base/unique_fd.h"

namespace quillet {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// Writes all of `data`, going on after partial writes and interruptions; 0 or the error number.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write moves on by what was written: 10 bytes of 16 leaves 6 for the next call.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Six characters for a temporary file's name, from the kernel's random source.
std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the name then leans on the exclusive create and the retries alone
    }
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  // Bytes left zero after a failed getrandom all map to 'a'.
  for (unsigned char b : bytes) suffix += kAlphabet[b % kAlphabet.size()];
  return suffix;
}

}  // namespace

std::optional<std::string> read_saved_file(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the fstat below then
  // refuses it.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // The size is checked before the reserve, so a huge file is never allocated for.
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    return std::nullopt;
  }
  try {
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (n == 0) break;
      // text.size() never exceeds max_bytes, so the subtraction cannot wrap: with max 100 and 96
      // read, a further read of 5 bytes is refused.
      if (static_cast<std::size_t>(n) > max_bytes - text.size()) return std::nullopt;  // it grew
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view data,
                          mode_t new_file_mode) {
  const std::string prefix = path.string() + ".tmp-";
  std::string temp;
  UniqueFd file;
  // Only EEXIST tries another name; any other open error ends the call at once.
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temp = prefix + random_suffix();
    file.reset(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode));
    if (!file.valid() && errno != EEXIST) return make_error(os_error_text(errno));
  }
  if (!file.valid()) return make_error(os_error_text(EEXIST));

  int err = 0;
  // The file being replaced keeps its permission bits (only a regular file of ours counts).
  struct stat old {};
  // lstat keeps a symbolic link at `path` from lending its target's mode.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(file.get(), old.st_mode & 07777) != 0) {
    err = errno;
  }
  if (err == 0) err = write_all(file.get(), data);
  if (err == 0 && ::fsync(file.get()) != 0) err = errno;
  // The close result is checked before the rename, so a failed close leaves `path` untouched.
  const int close_err = file.close_now();
  if (err == 0) err = close_err;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return make_error(os_error_text(err));
  }
  return {};
}

void remove_leftover_files(const std::filesystem::path& dir, std::string_view pattern) {
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd.valid()) return;
  // fdopendir takes over its descriptor and closedir closes it, so it gets a copy while dir_fd
  // stays open for fstatat and unlinkat.
  UniqueFd list_fd(::dup(dir_fd.get()));
  if (!list_fd.valid()) return;
  DirHandle listing(::fdopendir(list_fd.get()));
  if (!listing) return;
  list_fd.release();  // the listing owns it now
  const std::string glob(pattern);
  while (const dirent* entry = ::readdir(listing.get())) {
    if (::fnmatch(glob.c_str(), entry->d_name, 0) != 0) continue;
    struct stat info {};
    if (::fstatat(dir_fd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // With flags 0, unlinkat removes the entry itself, so a link goes and its target stays.
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) ::unlinkat(dir_fd.get(), entry->d_name, 0);
  }
}

}  // namespace quillet
