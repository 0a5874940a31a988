#include "platform/plugins/window_state/normal_placement.h"

#include <algorithm>

namespace quillet::platform::window_state {

namespace {

// A burst of configure events that span the work area (a drag along a screen-high window) is
// kept to its last few: a change of state takes back only the window manager's own few events.
constexpr std::size_t kMaxCandidates = 16;

}  // namespace

bool spans_work_area(const Placement& window, const FrameExtents& frame, const MonitorArea& work) {
  const auto side = [](std::int32_t extent) { return std::max<std::int64_t>(extent, 0); };
  const std::int64_t outer_width =
      std::int64_t{window.width} + side(frame.left) + side(frame.right);
  const std::int64_t outer_height =
      std::int64_t{window.height} + side(frame.top) + side(frame.bottom);
  return (work.width > 0 && outer_width >= work.width) ||
         (work.height > 0 && outer_height >= work.height);
}

void NormalPlacement::configured(const Placement& now, bool spans_work_area, Clock::time_point at) {
  settle_before(at);
  if (!spans_work_area) {
    settled_ = now;
    candidates_.clear();
    return;
  }
  candidates_.push_back({now, at});
  if (candidates_.size() > kMaxCandidates) {
    settled_ = candidates_.front().placement;
    candidates_.pop_front();
  }
}

void NormalPlacement::left_normal_state(Clock::time_point at) {
  settle_before(at);
  candidates_.clear();
}

Placement NormalPlacement::current() const {
  return candidates_.empty() ? settled_ : candidates_.back().placement;
}

void NormalPlacement::settle_before(Clock::time_point at) {
  while (!candidates_.empty() && at - candidates_.front().at > kStateChangeLead) {
    settled_ = candidates_.front().placement;
    candidates_.pop_front();
  }
}

}  // namespace quillet::platform::window_state
