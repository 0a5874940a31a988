// The reachability probe through dispatch_command, against a loopback listener on the port of
// this build's one region.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <gtest/gtest.h>

#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

// A TCP listener on 127.0.0.1:port, closed with the object.
class Listener {
 public:
  // Creates an IPv4 TCP socket bound to loopback on the given port; SO_REUSEADDR lets a port from
  // an earlier run that is still lingering be bound again.
  explicit Listener(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0) {
      // errno is read right after the failing bind or listen, before another call can overwrite
      // it; error() then gives the test that reason.
      error_ = errno;
    }
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(); }
  int error() const { return error_; }
  // fd_ is reset to -1, so closing early and then destroying the object closes the descriptor only
  // once.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Calls probe_workbench and waits for its answer, which comes from the task runtime.
Result<Json> probe(ShellApp& shell) {
  // The promise is held by a shared_ptr that the responder captures, so it stays alive for the
  // runtime that sets the answer.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  platform::Invoke call;
  call.command = "probe_workbench";
  call.responder =
      platform::Responder([answer](Result<Json> r) { answer->set_value(std::move(r)); });
  platform::AppHandle app = shell.handle();
  // A true result only means the command was dispatched; the answer arrives through the responder,
  // and future.get() blocks until the runtime sets it.
  EXPECT_TRUE(dispatch_command(app, call));
  return future.get();
}

// While the loopback listener is open the probe resolves to JSON null; once it is closed, the same
// probe fails with the OS connection error as text.
TEST(ProbeWorkbench, AnswersNullWhileTheRegionListensAndTheErrorOnceItStops) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  Listener listener(QUILLET_SHELL_PROBE_PORT);
  // A port that is already taken skips the test rather than failing it, since another process
  // holds the listener.
  if (listener.error() == EADDRINUSE)
    GTEST_SKIP() << "port " << QUILLET_SHELL_PROBE_PORT << " is busy";
  ASSERT_EQ(listener.error(), 0);

  Result<Json> reached = probe(shell);
  ASSERT_TRUE(reached.ok()) << reached.error();
  EXPECT_EQ(reached.value(), nullptr);

  listener.close();
  Result<Json> refused = probe(shell);
  ASSERT_FALSE(refused.ok());
  // The error text is compared exactly, so any change to the way the OS error is formatted fails
  // this test.
  EXPECT_EQ(refused.error(), "Connection refused (os error 111)");
}

TEST(ProbeWorkbench, RefusesWithoutASelectedRegion) {
  ShellApp shell;
  // A stored region that is not in this build's table leaves no region selected, and the probe
  // fails with that message.
  shell.write_prefs(R"({"region":"elsewhere"})");
  ASSERT_TRUE(shell.setup().ok());
  Result<Json> outcome = probe(shell);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "no region selected");
}

}  // namespace
}  // namespace quillet::shell::testing
