// Every connection here goes to 127.0.0.1 or ::1 only.
#include "shell/probe_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace quillet::shell {
namespace {

// Owns one descriptor and closes it on destruction. It can be move-constructed, which lets vectors
// and BoundSocket hold it, but not assigned, so ownership is passed only at construction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// sockaddr_storage holds either family; length tells the system calls which form is filled in.
struct Loopback {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Passing port 0 makes bind pick a free ephemeral port.
Loopback loopback(int family, std::uint16_t port) {
  Loopback a;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    v6->sin6_addr = in6addr_loopback;
    a.length = sizeof(sockaddr_in6);
  }
  return a;
}

// A TCP socket bound to a free loopback port; it listens when `backlog` is given.
struct BoundSocket {
  Fd fd;
  std::uint16_t port = 0;
};

BoundSocket bind_loopback(int family, std::optional<int> backlog) {
  BoundSocket s{Fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)), 0};
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_GE(s.fd.get(), 0);
  Loopback a = loopback(family, 0);
  EXPECT_EQ(::bind(s.fd.get(), reinterpret_cast<sockaddr*>(&a.storage), a.length), 0);
  if (backlog) {
    EXPECT_EQ(::listen(s.fd.get(), *backlog), 0);
  }
  socklen_t length = sizeof a.storage;
  // getsockname reads back the port that the kernel assigned during bind.
  EXPECT_EQ(::getsockname(s.fd.get(), reinterpret_cast<sockaddr*>(&a.storage), &length), 0);
  s.port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a.storage)->sin_port)
                             : ntohs(reinterpret_cast<sockaddr_in6*>(&a.storage)->sin6_port);
  return s;
}

// A port on which nothing listens: bound for a moment to learn a free one, then closed.
std::uint16_t closed_port(int family) {
  // The socket is closed as soon as the temporary BoundSocket is destroyed, so the returned port
  // has no listener.
  return bind_loopback(family, std::nullopt).port;
}

// Accepts the probe's connection and shows that it carried no data and was already closed.
void expect_closed_without_data(int listener) {
  Fd conn(::accept(listener, nullptr, nullptr));
  ASSERT_GE(conn.get(), 0);
  // The 10-second receive timeout keeps the test from hanging if the probe holds the connection
  // open; recv then returns -1 and the expectation fails.
  timeval limit{10, 0};
  ::setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte = 0;
  // A result of 0 means the peer shut the connection down cleanly without sending any bytes.
  EXPECT_EQ(::recv(conn.get(), &byte, 1, 0), 0) << "the probe sends nothing and hangs up";
}

TEST(ProbeTarget, HostAndPortFromTheRegionUrl) {
  struct TargetCase {
    const char* url;
    const char* host;
    std::uint16_t port;
  };
  // Defaults by scheme: 80 for http and ws, 443 for https and wss, 21 for ftp, and 443 for an
  // unknown scheme such as gopher. Hosts are lower-cased, brackets around an IPv6 literal are
  // dropped, and an empty port after the colon gives the default.
  const TargetCase cases[] = {
      {"https://app.example.com", "app.example.com", 443},
      {"https://app.example.com:8443", "app.example.com", 8443},
      {"https://app.example.com:443", "app.example.com", 443},
      {"HTTPS://App.Example.COM/path", "app.example.com", 443},
      {"http://app.example.com", "app.example.com", 80},
      {"ws://app.example.com", "app.example.com", 80},
      {"wss://app.example.com", "app.example.com", 443},
      {"ftp://app.example.com", "app.example.com", 21},
      {"gopher://app.example.com", "app.example.com", 443},
      {"http://127.0.0.1:8080/", "127.0.0.1", 8080},
      {"http://[::1]:3000/", "::1", 3000},
      {"https://app.example.com:/", "app.example.com", 443},
  };
  for (const auto& c : cases) {
    auto target = probe_target(c.url);
    ASSERT_TRUE(target.ok()) << c.url << ": " << target.error();
    EXPECT_EQ(target->first, c.host) << c.url;
    EXPECT_EQ(target->second, c.port) << c.url;
  }
}

TEST(ProbeTarget, Errors) {
  EXPECT_EQ(probe_target("mailto:someone@example.com").error(), "workbench url has no host");
  EXPECT_EQ(probe_target("https://").error(), "workbench url has no host");
  EXPECT_EQ(probe_target("https://app.example.com:65536").error(), "invalid port number");
  // What the URL parser says of a text that is no URL.
  EXPECT_EQ(probe_target("not a url").error(), "mismatch");
}

TEST(ProbeConnect, ConnectsToANumericLoopbackAddressAndHangsUp) {
  for (auto [family, host] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}}) {
    auto listener = bind_loopback(family, 8);
    // The same check runs once for each address family, each time with a fresh listener on a new
    // port.
    auto probed = probe_connect_blocking(host, listener.port);
    ASSERT_TRUE(probed.ok()) << host << ": " << probed.error();
    expect_closed_without_data(listener.fd.get());
  }
}

TEST(ProbeConnect, ResolvesLocalhost) {
  auto listener = bind_loopback(AF_INET, 8);
  auto probed = probe_connect_blocking("localhost", listener.port);
  ASSERT_TRUE(probed.ok()) << probed.error();
  expect_closed_without_data(listener.fd.get());
}

TEST(ProbeConnect, RefusedConnectionGivesTheSystemText) {
  for (auto [family, host] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"},
                              std::pair{AF_INET, "localhost"}}) {
    auto probed = probe_connect_blocking(host, closed_port(family));
    ASSERT_FALSE(probed.ok()) << host;
    // ECONNREFUSED is 111 on Linux; "localhost" resolves to a loopback address, so the refusal
    // comes from the kernel as well.
    EXPECT_EQ(probed.error(), "Connection refused (os error 111)") << host;
  }
}

TEST(ProbeConnect, UnresolvableName) {
  // The 70-character label makes the name malformed for DNS, so the resolver gives up without
  // sending a query anywhere; the name lies under the reserved ".invalid" domain all the same.
  const std::string name = std::string(70, 'a') + ".invalid";
  auto probed = probe_connect_blocking(name, 443);
  ASSERT_FALSE(probed.ok());
  const std::string prefix = "failed to lookup address information: ";
  EXPECT_EQ(probed.error().substr(0, prefix.size()), prefix);
  EXPECT_GT(probed.error().size(), prefix.size()) << "the resolver's message follows";
}

TEST(ProbeConnect, EveryResolverFailureCarriesTheLookupPrefix) {
  const struct {
    int code;
    int system_error;
    const char* text;
  } cases[] = {
      {EAI_NONAME, 0, "failed to lookup address information: Name or service not known"},
      {EAI_AGAIN, 0, "failed to lookup address information: Temporary failure in name resolution"},
      {EAI_SYSTEM, EMFILE,
       "failed to lookup address information: Too many open files (os error 24)"},
      {EAI_SYSTEM, 0, "failed to lookup address information: System error"},
  };
  for (const auto& c : cases) {
    // With EAI_SYSTEM the system error number supplies the text and its "(os error N)" suffix;
    // with 0 only "System error" remains. Other codes use the resolver's own message.
    EXPECT_EQ(resolver_error_text(c.code, c.system_error), c.text) << c.code;
  }
}

// A listener with backlog 0 whose accept queue is full drops further connection requests, so the
// probe's connect stays pending until the 5-second limit.
TEST(ProbeConnect, PendingConnectTimesOut) {
  // Backlog 0 keeps the accept queue tiny. Nonblocking fillers connect one by one, up to 16
  // attempts, until a connect is still not writable after 300 ms, which marks the queue as full.
  auto listener = bind_loopback(AF_INET, 0);
  std::vector<Fd> fillers;
  bool pending = false;
  for (int i = 0; i < 16 && !pending; ++i) {
    Fd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ASSERT_GE(filler.get(), 0);
    Loopback a = loopback(AF_INET, listener.port);
    int rc = ::connect(filler.get(), reinterpret_cast<sockaddr*>(&a.storage), a.length);
    if (rc != 0) {
      ASSERT_EQ(errno, EINPROGRESS);
      pollfd entry{filler.get(), POLLOUT, 0};
      pending = ::poll(&entry, 1, 300) == 0;
    }
    // Fillers stay alive in the vector until the test ends, so the queue stays full while the
    // probe connects.
    fillers.push_back(std::move(filler));
  }
  ASSERT_TRUE(pending) << "could not fill the listener's accept queue";
  auto probed = probe_connect_blocking("127.0.0.1", listener.port);
  ASSERT_FALSE(probed.ok());
  // The probe stops at its own time limit and reports "connection timed out" rather than a system
  // error text.
  EXPECT_EQ(probed.error(), "connection timed out");
}

}  // namespace
}  // namespace quillet::shell
