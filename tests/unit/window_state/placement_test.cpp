/*
 * Checks fit_to_monitors, which takes a saved WindowState, the monitors' work areas, a minimum
 * width and height and, optionally, frame extents, and returns the state with only its position
 * and size changed. The first table covers choosing a monitor (the one overlapped most, else the
 * nearest), clamping the position into it, raising the size to the minimum and cutting it to the
 * monitor. Every case there runs both maximised and not. The second table adds the frame: the
 * saved position is the frame's corner, so the window's size plus its frame must fit the work
 * area.
 */
#include "platform/plugins/window_state/placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quillet::platform::window_state {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// A 1920 x 1080 monitor with a 1280 x 1024 one to its right.
const std::vector<MonitorArea> kTwo{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

// Mirrors the first four WindowState fields so each case can list its saved and expected
// rectangles briefly.
struct Place {
  std::int32_t x;
  std::int32_t y;
  std::uint32_t width;
  std::uint32_t height;
};

struct PlacementCase {
  const char* name;
  std::vector<MonitorArea> monitors;
  Place saved;
  Place placed;
};

// A window at x 1800, 1280 wide, overlaps the first monitor by 120 and the second by 1160, so it
// moves to the second at x 1920. With no size saved, the position is clamped as if the window were
// 960 x 600, giving 1920 - 960 = 960 and 1080 - 600 = 480, while the size stays 0. No monitors, or
// only zero-size ones, leave the position alone and only raise the size to the minimum.
TEST(FitToMonitors, BringsASavedPlaceOntoAMonitorWithinTheMinimumSize) {
  // The minimum size is 960 x 600 in every case.
  const PlacementCase cases[] = {
      {"wholly on the first monitor", kTwo, {100, 100, 1280, 820}, {100, 100, 1280, 820}},
      {"wholly on the second monitor", kTwo, {2000, 50, 1000, 700}, {2000, 50, 1000, 700}},
      {"on a monitor that is gone: the nearest",
       kTwo,
       {3500, 100, 1280, 820},
       {1920, 100, 1280, 820}},
      {"absurd numbers", kTwo, {kMax - 5, kMin, 100000, 100000}, {1920, 0, 1280, 1024}},
      {"across two monitors: the one it overlaps most",
       kTwo,
       {1800, 100, 1280, 820},
       {1920, 100, 1280, 820}},
      {"partly above the work area (a top panel)",
       {{0, 27, 1920, 1053}},
       {100, 0, 1280, 820},
       {100, 27, 1280, 820}},
      {"a monitor left of the first",
       {{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}},
       {-1500, 200, 1000, 700},
       {-1280, 200, 1000, 700}},
      {"smaller than the minimum: raised", kTwo, {100, 100, 200, 100}, {100, 100, 960, 600}},
      {"larger than the monitor: cut to it",
       {{0, 0, 1024, 768}},
       {0, 0, 1600, 1200},
       {0, 0, 1024, 768}},
      {"a monitor smaller than the minimum: the minimum wins",
       {{0, 0, 800, 480}},
       {50, 50, 1280, 820},
       {0, 0, 960, 600}},
      {"no size saved: placed by the minimum, size left unset",
       {{0, 0, 1920, 1080}},
       {5000, 5000, 0, 0},
       {960, 480, 0, 0}},
      {"no monitor known: only the minimum",
       {},
       {-5000, -5000, 100, 100},
       {-5000, -5000, 960, 600}},
      {"empty monitor areas are no place",
       {{0, 0, 0, 0}},
       {-5000, 10, 1280, 820},
       {-5000, 10, 1280, 820}},
  };
  for (const auto& c : cases) {
    // Each case runs maximised and not, and expects the same place and size both times.
    for (const bool maximized : {false, true}) {
      WindowState saved{c.saved.x, c.saved.y, c.saved.width, c.saved.height,
                        maximized, false,     false,         true};
      const WindowState placed = fit_to_monitors(saved, c.monitors, 960, 600);
      // Only the place and size change: a maximised window keeps its normal place and size.
      const WindowState expected{c.placed.x, c.placed.y, c.placed.width, c.placed.height,
                                 maximized,  false,      false,          true};
      EXPECT_EQ(placed, expected) << c.name << (maximized ? " (maximised)" : "") << ": got "
                                  << placed.x << "," << placed.y << " " << placed.width << "x"
                                  << placed.height;
    }
  }
}

struct FramedCase {
  const char* name;
  std::vector<MonitorArea> monitors;
  FrameExtents frame;
  Place saved;
  Place placed;
};

// A saved position is the frame's corner, a saved size the window's own: the window with its
// frame (here openbox's 1, 1, 20, 5 and xfwm4's 5, 5, 29, 5) has to lie on the monitor.
TEST(FitToMonitors, TheWholeWindowWithItsFrameFitsTheWorkArea) {
  const std::vector<MonitorArea> screen{{0, 0, 1600, 1000}};
  const FrameExtents openbox{1, 1, 20, 5};
  const FrameExtents xfwm4{5, 5, 29, 5};
  // With openbox's sides the window grows by 2 across and 25 down. A window 820 high at y 500
  // would end at 1345, so it moves to 1000 - 845 = 155, and an absurd size is cut to 1598 x 975.
  // With xfwm4 the growth is 10 and 34, so 1600 x 1000 becomes 1590 x 966, and a far-off window
  // lands at 1600 - 1290 = 310, 1000 - 854 = 146.
  const FramedCase cases[] = {
      {"on screen with its frame: kept",
       screen,
       openbox,
       {100, 100, 1280, 820},
       {100, 100, 1280, 820}},
      {"on screen, its frame's bottom below: moved up",
       screen,
       openbox,
       {0, 500, 1280, 820},
       {0, 155, 1280, 820}},
      {"absurd size: cut to the work area less the frame",
       screen,
       openbox,
       {-90000, 2000000000, 40000, 30000},
       {0, 0, 1598, 975}},
      {"as large as the screen: cut by the frame",
       screen,
       xfwm4,
       {0, 0, 1600, 1000},
       {0, 0, 1590, 966}},
      {"off screen: brought on with its frame",
       screen,
       xfwm4,
       {5000, 4000, 1280, 820},
       {310, 146, 1280, 820}},
      {"below a top panel", {{0, 27, 1600, 973}}, openbox, {0, 0, 1280, 2000}, {0, 27, 1280, 948}},
      {"a frame leaving less than the minimum: the minimum wins",
       {{0, 0, 1000, 620}},
       openbox,
       {0, 0, 1280, 820},
       {0, 0, 998, 600}},
      {"a negative side counts as none",
       screen,
       {-50, -50, -50, -50},
       {0, 0, 1600, 1000},
       {0, 0, 1600, 1000}},
      {"a frame taller than the monitor: the minimum height, at the top",
       screen,
       {0, 0, 5000, 0},
       {100, 100, 1280, 820},
       {100, 0, 1280, 600}},
  };
  for (const auto& c : cases) {
    // The trailing flags differ from the first table's, and the result must carry them through
    // unchanged.
    const WindowState saved{c.saved.x, c.saved.y, c.saved.width, c.saved.height,
                            false,     true,      true,          false};
    // The minimum still beats the frame. A 620-high work area leaves 595, which is raised to 600.
    // A frame side of 5000 leaves nothing, so the window gets 600 and sits at the work area's top,
    // y 0, while x stays 100.
    const WindowState placed = fit_to_monitors(saved, c.monitors, 960, 600, c.frame);
    const WindowState expected{c.placed.x, c.placed.y, c.placed.width, c.placed.height,
                               false,      true,       true,           false};
    EXPECT_EQ(placed, expected) << c.name << ": got " << placed.x << "," << placed.y << " "
                                << placed.width << "x" << placed.height;
  }
}

}  // namespace
}  // namespace quillet::platform::window_state
