/*
 * Owns a bound listening socket and its file. It records the file's device and inode when it is
 * built, so removal on destruction, on move-assignment or on request unlinks only that same file.
 * release() hands out the raw parts without closing or unlinking anything, and the Parts
 * constructor rebuilds the object from them.
 */
#include "platform/plugins/single_instance/listening_socket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace quillet::platform::single_instance {

ListeningSocket::ListeningSocket(UniqueFd fd, std::filesystem::path path)
    : fd_(std::move(fd)), path_(std::move(path)) {
  struct stat st {};
  // When stat fails, dev_ and ino_ stay 0, and remove_file then only unlinks a file that matches
  // those values.
  if (::stat(path_.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
}

ListeningSocket::ListeningSocket(const Parts& parts)
    : fd_(parts.fd),
      path_(parts.path),
      dev_(static_cast<dev_t>(parts.dev)),
      ino_(static_cast<ino_t>(parts.ino)) {}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::exchange(other.path_, {})),
      dev_(other.dev_),
      ino_(other.ino_) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    remove_file();
    fd_ = std::move(other.fd_);
    path_ = std::exchange(other.path_, {});
    dev_ = other.dev_;
    ino_ = other.ino_;
  }
  return *this;
}

ListeningSocket::~ListeningSocket() {
  remove_file();
}

ListeningSocket::Parts ListeningSocket::release() {
  Parts parts{fd_.release(), std::exchange(path_, {}).string(), static_cast<std::uint64_t>(dev_),
              static_cast<std::uint64_t>(ino_)};
  return parts;
}

void ListeningSocket::remove_file() {
  if (path_.empty()) return;
  // Only the file this copy bound: another copy may have replaced it since.
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace quillet::platform::single_instance
