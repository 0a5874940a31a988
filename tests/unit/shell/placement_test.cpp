// The main window's saved place, as the window-state service restores it onto the monitors that
// are connected now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

std::string saved_state(int x, int y, int width, int height, bool maximized) {
  return Json{{"main",
               {{"x", x},
                {"y", y},
                {"width", width},
                {"height", height},
                {"maximized", maximized},
                {"visible", true},
                {"decorated", true},
                {"fullscreen", false}}}}
      .dump();
}

struct RestoreCase {
  const char* name;
  std::string saved;
  // x, y, width, height, maximised as applied to the window
  std::vector<int64_t> applied;
};

TEST(WindowPlacement, TheSavedPlaceIsBroughtOntoAMonitorBeforeItIsApplied) {
  // One 1920 x 1080 monitor; the main window's minimum is 960 x 600.
  const RestoreCase cases[] = {
      {"on screen: as saved", saved_state(100, 50, 1280, 820, false), {100, 50, 1280, 820, 0}},
      {"on a screen that is gone",
       saved_state(5000, -3000, 1280, 820, false),
       {640, 0, 1280, 820, 0}},
      {"maximised, below the minimum: keeps a normal size of at least the minimum",
       saved_state(10, 10, 300, 200, true),
       {10, 10, 960, 600, 1}},
      {"larger than the monitor", saved_state(0, 0, 4000, 3000, false), {0, 0, 1920, 1080, 0}},
  };
  for (const auto& c : cases) {
    ShellApp shell({.window_state = c.saved});
    {
      std::lock_guard lock(shell.record().mutex);
      shell.record().monitors = {{0, 0, 1920, 1080}};
    }
    ASSERT_TRUE(shell.setup().ok()) << c.name;
    auto main = shell.window("main");
    ASSERT_TRUE(main) << c.name;
    const auto& g = main->geometry;
    EXPECT_EQ((std::vector<int64_t>{g.x, g.y, g.width, g.height, g.maximized}), c.applied)
        << c.name;
    EXPECT_TRUE(main->visible) << c.name;
  }
}

}  // namespace
}  // namespace quillet::shell::testing
