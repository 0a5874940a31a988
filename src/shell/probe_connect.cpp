/*
 * Checks whether a region's server accepts TCP connections. probe_target derives the host and port
 * from a URL. probe_connect_blocking resolves the host, taking numeric literals directly and other
 * names through getaddrinfo, then tries each address with connect_one. connect_one starts a
 * non-blocking connect so that wait_connected can bound the wait with poll. Each socket is owned
 * by UniqueFd and closed when connect_one returns; no data is sent.
 */
#include "shell/probe_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "base/url.h"

namespace quillet::shell {
namespace {

// The limit applies per address, so a host with three addresses can take up to 15 seconds in
// total.
constexpr std::chrono::seconds kConnectLimit{5};

// Frees the resolver's list on every return path, including the error path.
struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// storage is large enough for IPv4 or IPv6. length is the real sockaddr size handed to connect.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

Result<std::vector<Address>> resolve(const std::string& host, std::uint16_t port) {
  Address numeric;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&numeric.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&numeric.storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    numeric.length = sizeof(sockaddr_in);
    return std::vector<Address>{numeric};
  }
  // probe_target gives IPv6 hosts without brackets, so "::1" parses here.
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    numeric.length = sizeof(sockaddr_in6);
    return std::vector<Address>{numeric};
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  // No service is passed, so the returned addresses carry port 0 and are patched below.
  // SOCK_STREAM keeps the resolver from listing one entry per socket type.
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
  if (rc != 0) {
    // errno is read right after getaddrinfo; it is used only for EAI_SYSTEM.
    return make_error(resolver_error_text(rc, errno));
  }
  std::vector<Address> addresses;
  for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    // Guards the memcpy against an address longer than the storage.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, ai->ai_addr, ai->ai_addrlen);
    address.length = ai->ai_addrlen;
    if (ai->ai_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    }
    addresses.push_back(address);
  }
  // May be empty; the caller then reports "no address".
  return addresses;
}

// Switches O_NONBLOCK while keeping the descriptor's other status flags.
Result<void> set_non_blocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return make_error(os_error_text(errno));
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, flags) < 0) return make_error(os_error_text(errno));
  return {};
}

// Waits for a connect in progress, up to the limit.
Result<void> wait_connected(int fd) {
  using Clock = std::chrono::steady_clock;
  // A steady clock, so changes to the wall clock neither stretch nor cut the limit.
  const auto start = Clock::now();
  for (;;) {
    auto elapsed = Clock::now() - start;
    if (elapsed >= kConnectLimit) return make_error("connection timed out");
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit - elapsed);
    // Rounds down to milliseconds but never to 0. With 0.4 ms left the timeout is 1, not 0, so the
    // loop does not spin on zero-timeout polls.
    int timeout = std::max<int>(1, static_cast<int>(left.count()));
    pollfd entry{fd, POLLOUT, 0};
    int rc = ::poll(&entry, 1, timeout);
    if (rc < 0) {
      // An interrupted poll is retried with the remaining time recomputed.
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    // A poll timeout loops back, and the elapsed check at the top ends the wait.
    if (rc == 0) continue;
    // On error or hangup, SO_ERROR holds the connect's failure, for example "connection refused".
    if (entry.revents & (POLLERR | POLLHUP)) {
      int pending = 0;
      socklen_t size = sizeof pending;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) < 0) {
        return make_error(os_error_text(errno));
      }
      if (pending != 0) return make_error(os_error_text(pending));
      return make_error("no error set after POLLHUP");
    }
    // Writable with no error means the connection is up.
    return {};
  }
}

Result<void> connect_one(const Address& address) {
  // SOCK_CLOEXEC keeps the socket out of child processes. UniqueFd closes it on every return
  // below.
  UniqueFd socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return make_error(os_error_text(errno));
  if (auto r = set_non_blocking(socket.get(), true); !r) return r;
  int rc =
      ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  // errno is saved now because the following fcntl calls may overwrite it.
  int connect_errno = rc == 0 ? 0 : errno;
  // Blocking mode is restored before waiting. The connect already in progress continues, and poll
  // still reports its completion.
  if (auto r = set_non_blocking(socket.get(), false); !r) return r;
  if (rc == 0) return {};
  // Only EINPROGRESS means the connect is pending. Any other errno, such as ECONNREFUSED, is an
  // immediate failure.
  if (connect_errno != EINPROGRESS) return make_error(os_error_text(connect_errno));
  return wait_connected(socket.get());
}

}  // namespace

std::string resolver_error_text(int code, int system_error) {
  std::string text = "failed to lookup address information: ";
  // EAI_SYSTEM with errno 0 has no OS text to give, so the resolver's own message is used.
  if (code == EAI_SYSTEM && system_error != 0) return text + os_error_text(system_error);
  return text + ::gai_strerror(code);
}

Result<std::pair<std::string, std::uint16_t>> probe_target(std::string_view region_url) {
  // This grammar requires a scheme; a relative reference fails with the parser's text.
  auto parsed = boost::urls::parse_uri(region_url);
  if (!parsed) return make_error(parsed.error().message());
  const boost::urls::url_view& url = *parsed;

  std::string host;
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      host = url.host_ipv4_address().to_string();
      break;
    case boost::urls::host_type::ipv6:
      host = url.host_ipv6_address().to_string();
      break;
    case boost::urls::host_type::name:
      // Names are lower-cased character by character: "Example.COM" becomes "example.com".
      for (char c : url.host_name()) host += ascii_lower(c);
      break;
    case boost::urls::host_type::ipvfuture:
      host = url.encoded_host();
      break;
    // Any other host type leaves host empty, which the check below refuses.
    default:
      break;
  }
  // A URL such as "mailto:x" has no authority and is refused here.
  if (!url.has_authority() || host.empty()) return make_error("workbench url has no host");

  if (url.has_port() && !url.port().empty()) {
    const auto port = parse_port(url.port());
    if (!port) return make_error("invalid port number");
    return std::pair{std::move(host), *port};
  }
  return std::pair{std::move(host), default_port(ascii_lower(url.scheme())).value_or(443)};
}

Result<void> probe_connect_blocking(const std::string& host, std::uint16_t port) {
  auto addresses = resolve(host, port);
  if (!addresses) return make_error(addresses.error());
  // This error is returned as it stands when resolution gave an empty list.
  Result<void> last = make_error("no address");
  for (const Address& address : *addresses) {
    last = connect_one(address);
    if (last) return last;  // the socket is already closed: nothing was sent
  }
  return last;
}

}  // namespace quillet::shell
