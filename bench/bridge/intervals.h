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

// A call's arrival in native code and which of the timed transports it came by.
struct Arrival {
  int kind = 0;
  Clock::time_point at;
};

// "n=..&p50=..&p99=..&mean=.." in microseconds over the last `count` of `us`, each name prefixed
// with `prefix`.
inline std::string figures(std::vector<double> us, size_t count, const std::string& prefix = "") {
  if (us.size() > count) us.erase(us.begin(), us.end() - static_cast<std::ptrdiff_t>(count));
  if (us.empty()) return "error=no-calls";
  double sum = 0;
  for (double v : us) sum += v;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) {
    return us[std::min(us.size() - 1, static_cast<size_t>(us.size() * q))];
  };
  const char* p = prefix.c_str();
  char out[200];
  std::snprintf(out, sizeof out, "%sn=%zu&%sp50=%.1f&%sp99=%.1f&%smean=%.1f", p, us.size(), p,
                at(0.5), p, at(0.99), p, sum / static_cast<double>(us.size()));
  return out;
}

// Round trips of one kind: the intervals between consecutive arrivals that are both of `kind`
// (the page alternates blocks of each kind, so only a block's first call is lost).
inline std::vector<double> round_trips(const std::vector<Arrival>& arrivals, int kind) {
  std::vector<double> us;
  for (size_t i = 1; i < arrivals.size(); ++i) {
    if (arrivals[i].kind != kind || arrivals[i - 1].kind != kind) continue;
    us.push_back(
        std::chrono::duration<double, std::micro>(arrivals[i].at - arrivals[i - 1].at).count());
  }
  return us;
}

}  // namespace quillet::bench
