// trace_mark for the benchmark's build of the program: one line per mark on standard error,
// "quillet-trace <CLOCK_MONOTONIC ns> <thread id> <mark> [<detail>]", written with one write(2) so
// that lines of different threads do not mix. run_startup.py reads them with --diagnose.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/trace.h"

namespace quillet::platform {

void trace_mark(std::string_view what, std::string_view detail) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[256];
  int n = std::snprintf(line, sizeof line, "quillet-trace %lld %ld %.*s%s%.*s\n",
                        static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                        static_cast<long>(syscall(SYS_gettid)),
                        static_cast<int>(what.size() > 100 ? 100 : what.size()), what.data(),
                        detail.empty() ? "" : " ",
                        static_cast<int>(detail.size() > 100 ? 100 : detail.size()), detail.data());
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n < 256 ? n : 255));
}

}  // namespace quillet::platform
