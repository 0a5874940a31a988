/*
 * Checks the two pieces that keep a window's normal placement apart from what a window manager
 * does to it. spans_work_area takes a window's placement, its frame extents and a work area, and
 * must say whether the framed window reaches the work area's full width or full height.
 * NormalPlacement is driven through after(), which replays configure and leave-normal-state events
 * on a fixed clock and returns the placement it settles on. The cases pin down which configure
 * events count as the user's own placement and which are the window manager's steps into a
 * maximised or tiled state.
 */
#include "platform/plugins/window_state/normal_placement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace quillet::platform::window_state {
namespace {

using std::chrono::milliseconds;

// A 1600 x 1000 screen, all work area, and openbox's frame.
constexpr MonitorArea kWork{0, 0, 1600, 1000};
// In the cases below the first two sides add 2 to the width and the last two add 25 to the height,
// so a 1598-wide window reaches 1600 across and a 975-high one reaches 1000 down.
constexpr FrameExtents kOpenbox{1, 1, 20, 5};

TEST(SpansWorkArea, AWindowSpansTheWorkAreaWhenItsFrameReachesAcrossOrDown) {
  struct Case {
    const char* name;
    Placement window;
    FrameExtents frame;
    MonitorArea work;
    bool spans;
  };
  // One pixel short fails: 1597 + 2 and 974 + 25 give 1599 and 999. An empty frame counts as no
  // frame, so a 1600-wide maximised window still spans. The same window on a 2560 x 1440 work area
  // spans neither way, and a work area of zero size gives false.
  const Case cases[] = {
      {"a normal window", {100, 80, 1000, 650}, kOpenbox, kWork, false},
      {"xfwm4's maximised window, borderless", {0, 0, 1600, 976}, {0, 0, 24, 0}, kWork, true},
      {"maximised, the frame not announced yet", {0, 0, 1600, 976}, {}, kWork, true},
      {"tiled to the left half: down", {0, 0, 798, 975}, kOpenbox, kWork, true},
      {"across only", {0, 300, 1598, 400}, kOpenbox, kWork, true},
      {"one pixel short each way", {0, 0, 1597, 974}, kOpenbox, kWork, false},
      {"full screen", {0, 0, 1600, 1000}, {}, kWork, true},
      {"on a larger monitor", {0, 0, 1600, 976}, {0, 0, 24, 0}, {0, 0, 2560, 1440}, false},
      {"a work area of no size", {0, 0, 1600, 976}, {}, {0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans_work_area(c.window, c.frame, c.work), c.spans) << c.name;
  }
}

// What the window's events told the placement, in their order: a configure event (in the normal
// state) or the window leaving its normal state, at a time in milliseconds.
struct Event {
  std::optional<Placement> configured;  // none: left the normal state
  bool spans = false;
  int at_ms = 0;
};

Event configure(Placement p, bool spans, int at_ms) {
  return {p, spans, at_ms};
}
Event leave(int at_ms) {
  return {std::nullopt, false, at_ms};
}

// Events are applied in vector order, each at its offset from start, and the result is whatever
// current() reports after the last one.
Placement after(const Placement& initial, const std::vector<Event>& events) {
  // An hour past the clock's zero, so every event time, even at offset 0, lies after a
  // default-constructed time point.
  const auto start = NormalPlacement::Clock::time_point{} + std::chrono::hours(1);
  NormalPlacement normal(initial);
  for (const Event& e : events) {
    const auto at = start + milliseconds(e.at_ms);
    if (e.configured) {
      normal.configured(*e.configured, e.spans, at);
    } else {
      normal.left_normal_state(at);
    }
  }
  return normal.current();
}

TEST(NormalPlacement, TheWindowManagersStepsIntoAStateAreNotTheNormalPlacementInEitherOrder) {
  const Placement created{0, 0, 1280, 820};
  const Placement user{100, 80, 1000, 650};
  const Placement resized{120, 90, 1100, 700};
  const Placement maximized{0, 0, 1600, 976};
  const Placement screen_high{300, 0, 1000, 975};
  struct Case {
    const char* name;
    std::vector<Event> events;
    Placement normal;
  };
  // The timings bound how late a leave may follow spanning configures and still discard them.
  // Leaves 2 ms and 1900 ms after the first spanning configure drop it, but one 4000 ms after
  // keeps the spanning placement, as does no leave at all. A non-spanning configure just before
  // the spanning ones survives. With no earlier configure, the created placement comes back.
  const Case cases[] = {
      {"nothing told: the placement it was made with", {}, created},
      {"a resize", {configure(user, false, 10)}, user},
      {"openbox: maximised, then resized (the resize comes in the maximised state)",
       {configure(user, false, 10), leave(5000)},
       user},
      {"xfwm4: resized to the work area (a real and a synthetic event), then maximised",
       {configure(user, false, 10), configure(maximized, true, 5000),
        configure(maximized, true, 5001), leave(5002)},
       user},
      {"xfwm4 on a loaded machine: the state comes late",
       {configure(user, false, 10), configure(maximized, true, 5000), leave(6900)},
       user},
      {"made as large as the work area by the user, and left so",
       {configure(user, false, 10), configure(maximized, true, 5000)},
       maximized},
      {"made as large as the work area by the user long before a maximise",
       {configure(user, false, 10), configure(maximized, true, 5000), leave(9000)},
       maximized},
      {"a resize just before the maximise is kept",
       {configure(user, false, 10), configure(resized, false, 5000),
        configure(maximized, true, 5001), leave(5001)},
       resized},
      {"restored maximised: the window manager's first step is not taken",
       {configure(maximized, true, 0), leave(3)},
       created},
      {"a drag along a screen-high window, ended before the maximise",
       {configure(user, false, 10), configure(screen_high, true, 1000),
        configure({310, 0, 1000, 975}, true, 1010), configure({320, 0, 1000, 975}, true, 1020),
        leave(5000)},
       {320, 0, 1000, 975}},
  };
  for (const auto& c : cases) {
    const Placement got = after(created, c.events);
    EXPECT_EQ(got, c.normal) << c.name << ": got " << got.x << "," << got.y << " " << got.width
                             << "x" << got.height;
  }
}

}  // namespace
}  // namespace quillet::platform::window_state
