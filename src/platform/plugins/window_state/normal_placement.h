// The place and size that a window has in its normal state (neither maximised, tiled nor full
// screen), the one to come back to, as its configure events tell it, whatever order the window
// manager sends them and the window's state changes in.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

#include "platform/plugins/window_state/placement.h"

namespace quillet::platform::window_state {

// Where a window is: its frame's top-left corner and its own size, without the frame.
struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Placement&) const = default;
};

// Whether the window with its frame spans its monitor's work area from one side to the other,
// across or down: the shape that a window manager gives a window as it maximises, tiles or
// makes it full screen.
bool spans_work_area(const Placement& window, const FrameExtents& frame, const MonitorArea& work);

// Some window managers (xfwm4) move and resize a window into its maximised or tiled shape before
// they say that it is maximised or tiled, others (openbox) after. A configure event that came
// while the window was still in its normal state is therefore taken at once when it does not span
// the work area (no change of state looks like that), and kept back when it does: if the window
// leaves its normal state shortly after, it was the window manager's first step into the new
// state, and the placement before it stays the one to come back to. A window that the user made
// as large as the work area keeps that size when it does not leave its normal state soon after.
class NormalPlacement {
 public:
  using Clock = std::chrono::steady_clock;
  // How long before the window manager says that a window changed its state the window's
  // configure events for that change may have come (they come in the same burst; the margin is
  // for a loaded machine).
  static constexpr std::chrono::milliseconds kStateChangeLead{2000};

  explicit NormalPlacement(const Placement& initial = {}) : settled_(initial) {}

  // A configure event that came while the window was in its normal state.
  void configured(const Placement& now, bool spans_work_area, Clock::time_point at);
  // The window left its normal state (it is maximised, tiled or full screen now).
  void left_normal_state(Clock::time_point at);
  // The placement to come back to.
  Placement current() const;

 private:
  struct Candidate {
    Placement placement;
    Clock::time_point at;
  };

  // Drops candidates that came longer than the lead before `at`: no change of state can take
  // them back any more.
  void settle_before(Clock::time_point at);

  Placement settled_;
  std::deque<Candidate> candidates_;  // spanning the work area, oldest first
};

}  // namespace quillet::platform::window_state
