// The probe's blocking connection to a listener on 127.0.0.1 (by address and by the name
// "localhost"), beside a bare socket()/connect()/close() to the same listener as the reference.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/unique_fd.h"
#include "context/build_settings.h"
#include "shell/probe_connect.h"

// probe_connect.h's library reads the build's settings elsewhere; this benchmark needs none.
namespace quillet::context {
const BuildSettings& build_settings() {
  static constexpr RegionSetting kRegions[] = {{"intl", "http://127.0.0.1:1"}};
  static constexpr BuildSettings kSettings{"com.example.bench", kRegions, "https://127.0.0.1:1/",
                                           ""};
  return kSettings;
}
}  // namespace quillet::context

namespace {

// Accepts and closes connections on an ephemeral loopback port until destroyed.
class Listener {
 public:
  // sin_port stays zero, so bind takes an ephemeral port that getsockname reads back; on any
  // failure port_ stays 0 and no thread starts.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A large backlog lets connects complete from the queue before the thread accepts them.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 512) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::perror("listener");
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms timeout rechecks stop_ at least that often, bounding the destructor's join.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) ::close(c);
      }
    });
  }
  // Stop and join before closing, so the thread never polls a closed or reused descriptor.
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Listener& listener() {
  static Listener instance;
  return instance;
}

void BM_raw_connect(benchmark::State& state) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(listener().port());
  for (auto _ : state) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    // A failed socket leaves fd at -1, so connect fails too and rc reports it.
    if (rc != 0) state.SkipWithError("connect failed");
  }
}

void probe(benchmark::State& state, const char* host) {
  const std::string h(host);
  const std::uint16_t port = listener().port();
  for (auto _ : state) {
    // The first failure ends the loop, keeping the probe's error text.
    auto r = quillet::shell::probe_connect_blocking(h, port);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      break;
    }
  }
}

void BM_probe_connect_blocking(benchmark::State& state) {
  probe(state, "127.0.0.1");
}
void BM_probe_connect_blocking_localhost(benchmark::State& state) {
  // Same listener, but each timed call also resolves the name.
  probe(state, "localhost");
}

}  // namespace

// Real time, since connects block in the kernel and on the listener thread, not this thread's CPU.
BENCHMARK(BM_raw_connect)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_probe_connect_blocking)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_probe_connect_blocking_localhost)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

BENCHMARK_MAIN();
