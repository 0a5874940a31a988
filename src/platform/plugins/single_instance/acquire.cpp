#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <variant>

#include "base/os_error.h"
#include "platform/plugins/single_instance/peer_user.h"
#include "platform/plugins/single_instance/runtime_dir.h"
#include "platform/plugins/single_instance/single_instance.h"

namespace quillet::platform::single_instance {

namespace {

// How long a later copy waits for the running copy to take its launch.
constexpr int kHandOverTimeoutSeconds = 10;

constexpr const char* kRefused = "the running copy refused the launch";

// The running copy closes the connection without answering when it drops a launch.
bool closed_by_peer(int err) {
  return err == EPIPE || err == ECONNRESET;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) {
    return make_error("socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<UniqueFd> new_socket() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return make_error("cannot create a socket: " + os_error_message(errno));
  return fd;
}

// What belongs to another user: a later start neither sends to it nor waits on it.
struct Foreign {
  std::string what;
};

// An open file or connection, or what kept this start from trusting it.
using Trusted = std::variant<UniqueFd, Foreign>;

// Serialises the check-and-bind of all copies that start at the same time. Held while open. The
// file is opened without following a link and must be a regular file of this user: a lock of
// another user is not waited on.
Result<Trusted> lock_dir(const std::filesystem::path& lock_path) {
  UniqueFd fd(
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd.valid()) {
    if (errno == ELOOP) return Trusted(Foreign{lock_path.string() + " is a symbolic link"});
    return make_error("cannot open " + lock_path.string() + ": " + os_error_message(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return make_error("cannot inspect " + lock_path.string() + ": " + os_error_message(errno));
  }
  if (st.st_uid != ::getuid()) {
    return Trusted(Foreign{lock_path.string() + " belongs to another user"});
  }
  if (!S_ISREG(st.st_mode)) return make_error(lock_path.string() + " is not a regular file");
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return make_error("cannot lock " + lock_path.string() + ": " + os_error_message(errno));
  }
  return Trusted(std::move(fd));
}

// A connected socket whose listener is this user's, or an empty fd when nothing listens at
// `address` (no file, or a stale one).
Result<Trusted> connect_to_running(const std::filesystem::path& path, const sockaddr_un& address) {
  auto fd = new_socket();
  if (!fd) return make_error(fd.error());
  // A running copy whose queue of waiting connections is full makes connect wait: not forever.
  const timeval timeout{kHandOverTimeoutSeconds, 0};
  ::setsockopt(fd->get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  int rc;
  do {
    rc = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    // Nothing is sent before the listener is known to be ours.
    if (!peer_is_user(fd->get(), ::getuid())) {
      return Trusted(Foreign{path.string() + " is another user's socket"});
    }
    return Trusted(std::move(*fd));
  }
  if (errno == ECONNREFUSED || errno == ENOENT) return Trusted(UniqueFd{});
  return make_error(std::string("cannot reach the running copy: ") + os_error_message(errno));
}

Result<void> send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (closed_by_peer(errno)) return make_error(kRefused);
      return make_error("cannot hand the launch over: " + os_error_message(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Result<void> hand_over(int fd, std::span<const std::string> args, const std::string& cwd) {
  const timeval timeout{kHandOverTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  const auto frame = encode_launch_frame(SecondLaunch{{args.begin(), args.end()}, cwd});
  if (!frame) return make_error(frame.error());
  if (auto sent = send_all(fd, *frame); !sent) return sent;

  unsigned char ack = 0;
  ssize_t got;
  do {
    got = ::recv(fd, &ack, 1, 0);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && ack == kLaunchAck) return {};
  if (got < 0 && !closed_by_peer(errno)) {
    return make_error("the running copy did not answer: " + os_error_message(errno));
  }
  return make_error(kRefused);
}

Result<ListeningSocket> bind_fresh(const std::filesystem::path& path, const sockaddr_un& address) {
  // Whatever is left at the path answers no connection: a copy that ended without cleaning up.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return make_error("cannot remove the stale socket " + path.string() + ": " +
                      os_error_message(errno));
  }
  auto fd = new_socket();
  if (!fd) return make_error(fd.error());
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return make_error("cannot bind " + path.string() + ": " + os_error_message(errno));
  }
  if (::listen(fd->get(), SOMAXCONN) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return make_error("cannot listen on " + path.string() + ": " + os_error_message(err));
  }
  return ListeningSocket(std::move(*fd), path);
}

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && identifier != "." && identifier != ".." &&
         identifier.find('/') == std::string_view::npos &&
         identifier.find('\0') == std::string_view::npos;
}

using Outcome = std::variant<ListeningSocket, HandedOver, Foreign>;

Result<Outcome> acquire_here(const std::filesystem::path& dir, std::string_view identifier,
                             std::span<const std::string> args, const std::string& cwd) {
  if (!valid_identifier(identifier)) {
    return make_error("invalid application identifier for the single-instance socket");
  }
  const std::string name(identifier);
  const auto socket_path = dir / (name + ".sock");
  const auto address = socket_address(socket_path);
  if (!address) return make_error(address.error());

  auto lock = lock_dir(dir / (name + ".lock"));
  if (!lock) return make_error(lock.error());
  if (auto* foreign = std::get_if<Foreign>(&*lock)) return Outcome(std::move(*foreign));

  auto running = connect_to_running(socket_path, *address);
  if (!running) return make_error(running.error());
  if (auto* foreign = std::get_if<Foreign>(&*running)) return Outcome(std::move(*foreign));
  auto& connection = std::get<UniqueFd>(*running);
  if (connection.valid()) {
    std::get<UniqueFd>(*lock).reset();  // the connection stands; other starts need not wait
    if (auto handed = hand_over(connection.get(), args, cwd); !handed) {
      return make_error(handed.error());
    }
    return Outcome(std::in_place_type<HandedOver>);
  }
  auto bound = bind_fresh(socket_path, *address);
  if (!bound) return make_error(bound.error());
  return Outcome(std::move(*bound));
}

Result<AcquiredSocket> without_foreign(Result<Outcome> outcome) {
  if (!outcome) return make_error(outcome.error());
  if (auto* foreign = std::get_if<Foreign>(&*outcome)) return make_error(foreign->what);
  if (auto* bound = std::get_if<ListeningSocket>(&*outcome))
    return AcquiredSocket(std::move(*bound));
  return AcquiredSocket(std::in_place_type<HandedOver>);
}

}  // namespace

Result<AcquiredSocket> acquire_socket_in(const std::filesystem::path& dir,
                                         std::string_view identifier,
                                         std::span<const std::string> args,
                                         const std::string& cwd) {
  return without_foreign(acquire_here(dir, identifier, args, cwd));
}

Result<AcquiredSocket> acquire_socket(std::string_view identifier,
                                      std::span<const std::string> args, const std::string& cwd) {
  const auto dir = runtime_dir();
  if (!dir) return make_error(dir.error());
  auto outcome = acquire_here(*dir, identifier, args, cwd);
  if (!outcome || !std::holds_alternative<Foreign>(*outcome))
    return without_foreign(std::move(outcome));
  // Another user's socket or lock: this start goes on in the private directory, which no one
  // else can enter.
  const auto fallback = fallback_runtime_dir();
  if (!fallback) return make_error(fallback.error());
  if (*fallback == *dir) return without_foreign(std::move(outcome));
  std::fprintf(stderr, "%s: using %s instead\n", std::get<Foreign>(*outcome).what.c_str(),
               fallback->c_str());
  return without_foreign(acquire_here(*fallback, identifier, args, cwd));
}

}  // namespace quillet::platform::single_instance
