// Test program: takes the single-instance guard for identifier "quillet-test" with its whole
// argument list. Prints "primary" or "handed-over" as its first line. As primary it prints one
// line per later launch, "launch cwd=<hex> arg=<hex>...", and exits 0 after <expected> launches.
// On failure it prints "error: <text>" and exits 1. It first reads its standard input to the end,
// so that a test can hold several probes at the gate and release them at once.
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
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return received >= expected; });
  }
  io.stop();
  for (auto& worker : workers) worker.join();
  return 0;
}
