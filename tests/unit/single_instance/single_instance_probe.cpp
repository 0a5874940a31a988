// Test program: takes the single-instance guard for identifier "quillet-test" with its whole
// argument list. Prints "primary" or "handed-over" as its first line. As primary it prints one
// line per later launch, "launch cwd=<hex> arg=<hex>...", and exits 0 after <expected> launches.
// On failure it prints "error: <text>" and exits 1. It first reads its standard input to the end,
// so that a test can hold several probes at the gate and release them at once.
// With SI_PROBE_EXHAUST_FDS set in its environment, the primary then opens descriptors until none
// is left, prints "exhausted", and closes them again when it receives SIGUSR1.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "launch_line.h"
#include "platform/plugins/single_instance/single_instance.h"

namespace si = quillet::platform::single_instance;

namespace {

std::string current_dir() {
  std::vector<char> buffer(4096);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("error: usage: single_instance_probe <expected-launches> [args...]");
    return 2;
  }
  char gate;
  while (::read(STDIN_FILENO, &gate, 1) > 0) {
  }
  const int expected = std::atoi(argv[1]);
  const std::vector<std::string> args(argv, argv + argc);
  auto acquired = si::acquire("quillet-test", args, current_dir());
  if (!acquired) {
    std::printf("error: %s\n", acquired.error().c_str());
    return 1;
  }
  if (std::holds_alternative<si::HandedOver>(*acquired)) {
    std::puts("handed-over");
    return 0;
  }
  auto& primary = std::get<si::Primary>(*acquired);
  std::puts("primary");
  std::fflush(stdout);

  // Blocked in every thread, so that only the releaser below takes it.
  const bool exhaust = std::getenv("SI_PROBE_EXHAUST_FDS") != nullptr;
  sigset_t release_signal;
  sigemptyset(&release_signal);
  sigaddset(&release_signal, SIGUSR1);
  if (exhaust) ::pthread_sigmask(SIG_BLOCK, &release_signal, nullptr);

  std::mutex mutex;
  std::condition_variable done;
  int received = 0;
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  primary.listen(io, [&](si::SecondLaunch launch) {
    std::lock_guard lock(mutex);
    std::puts(launch_line(launch.cwd, launch.args).c_str());
    std::fflush(stdout);
    if (++received >= expected) done.notify_all();
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });
  std::mutex held_mutex;
  std::vector<quillet::UniqueFd> held;
  std::thread releaser;
  if (exhaust) {
    // The releaser starts before the descriptors run out: starting a thread may itself need one.
    releaser = std::thread([&held, &held_mutex, &release_signal] {
      int signal = 0;
      ::sigwait(&release_signal, &signal);
      std::lock_guard lock(held_mutex);
      held.clear();
    });
    std::lock_guard lock(held_mutex);
    for (;;) {
      quillet::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.valid()) break;
      held.push_back(std::move(fd));
    }
    std::puts("exhausted");
    std::fflush(stdout);
  }
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return received >= expected; });
  }
  io.stop();
  for (auto& worker : workers) worker.join();
  if (releaser.joinable()) {
    ::pthread_kill(releaser.native_handle(), SIGUSR1);
    releaser.join();
  }
  return 0;
}
