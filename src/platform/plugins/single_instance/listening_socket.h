// The first copy's bound and listening socket, with the file it is bound to. The program's entry
// takes it before the GUI module is loaded and hands it to the single-instance service there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace quillet::platform::single_instance {

class ListeningSocket {
 public:
  // What identifies the socket where it crosses from one part of the program to another: the
  // descriptor and the file, with the device and inode that the bind gave it.
  struct Parts {
    int fd = -1;
    std::string path;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
  };

  ListeningSocket() = default;
  // Takes a socket that is already bound to `path` and listening; notes the file's identity.
  ListeningSocket(UniqueFd fd, std::filesystem::path path);
  // Takes the parts that release() gave.
  explicit ListeningSocket(const Parts& parts);
  ListeningSocket(ListeningSocket&&) noexcept;
  ListeningSocket& operator=(ListeningSocket&&) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  // Removes the file (when it is still the one this copy bound) and closes the socket.
  ~ListeningSocket();

  // Gives the socket up without closing it or removing its file: the taker owns both.
  Parts release();
  // The listening descriptor, for a listener that takes it over; the file stays this object's.
  UniqueFd take_fd() { return std::move(fd_); }
  // Removes the file now, when it is still the one this copy bound. Later starts then find no
  // running copy here.
  void remove_file();

  bool valid() const { return fd_.valid(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace quillet::platform::single_instance
