// Round-trip times seen from the native side: with calls made strictly one after another, the
// time between two consecutive arrivals of a call is one full round trip (reply to the page, the
// page's next call, the call back to native code). The page's own clock is too coarse for this.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace quillet::bench {

using Clock = std::chrono::steady_clock;

// "n=..&p50=..&p99=..&mean=.." in microseconds over the last `count` intervals of `arrivals`.
inline std::string interval_figures(const std::vector<Clock::time_point>& arrivals, size_t count) {
  std::vector<double> us;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    us.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  }
  if (us.size() > count) us.erase(us.begin(), us.end() - static_cast<std::ptrdiff_t>(count));
  if (us.empty()) return "error=no-calls";
  double sum = 0;
  for (double v : us) sum += v;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(us.size() * q))]; };
  char out[160];
  std::snprintf(out, sizeof out, "n=%zu&p50=%.1f&p99=%.1f&mean=%.1f", us.size(), at(0.5), at(0.99),
                sum / static_cast<double>(us.size()));
  return out;
}

}  // namespace quillet::bench
