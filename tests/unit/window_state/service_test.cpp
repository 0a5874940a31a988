// The window-state service on the headless backend: what it does to a window as the window is
// made, from what ".window-state.json" holds, and what it writes there at the orderly exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/build_settings.h"
#include "platform/plugins/window_state/window_state_plugin.h"
#include "support/fake_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillet::platform {
namespace {

using Json = nlohmann::json;

// Each saved entry fixes "decorated" to true and "fullscreen" to false, so a test that needs
// another value edits the returned object afterwards.
Json state(int x, int y, int width, int height, bool maximized, bool visible) {
  return {{"x", x},
          {"y", y},
          {"width", width},
          {"height", height},
          {"maximized", maximized},
          {"visible", visible},
          {"decorated", true},
          {"fullscreen", false}};
}

// Every test gets its own temporary directory as XDG_CONFIG_HOME, so the service reads and writes
// its state file under dir_; `record`, `build`, `create_window` and `app` come from FakeApp.
class WindowStateService : public ::testing::Test, protected quillet::testing::FakeApp {
 protected:
  // The variable is set before any test builds the application, so the service already sees the
  // temporary directory when it looks for its file.
  WindowStateService() { env_.set("XDG_CONFIG_HOME", dir_.path().string()); }

  std::filesystem::path file() const {
    // This is the configuration directory, then the build identifier, then the file name; it has
    // to be the same path the service uses, or the tests would write and read a file the service
    // never touches.
    return dir_.path() / std::string(context::build_settings().identifier) / ".window-state.json";
  }

  void write(const Json& saved) const {
    // A fresh temporary directory has no identifier directory yet, so it is made first.
    std::filesystem::create_directories(file().parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the whole text
    // is on disk before the service is built.
    std::ofstream(file()) << saved.dump();
  }

  // Parsing throws on a missing or malformed file, which fails the test.
  Json read() const { return Json::parse(std::ifstream(file())); }

  // Builds the application with the service alone, on one 1920 x 1080 monitor.
  void build_with_service(SetupHandler setup = nullptr) {
    AppBuilder builder;
    builder.plugin(std::make_unique<WindowStatePlugin>());
    if (setup) builder.setup(std::move(setup));
    // A failed ASSERT inside this void helper returns only from the helper, not from the calling
    // test.
    ASSERT_TRUE(build(builder).ok());
    // The monitor is set after the build but before any window is made, because saved places are
    // fitted to the monitors when a window is created.
    record->monitors = {{0, 0, 1920, 1080}};
  }

  // Returns the calls recorded so far and empties the list, so each expectation sees only the
  // calls of the step just taken.
  std::vector<std::string> take_calls() { return std::exchange(record->calls, {}); }

  quillet::testing::ScopedEnv env_;
  quillet::testing::TempDir dir_;
};

TEST_F(WindowStateService, AWindowIsPlacedAsSavedAndShownOnlyIfItWasVisible) {
  // "main" is saved visible and not maximized; "aside" is saved maximized and hidden.
  write({{"main", state(100, 50, 1280, 820, false, true)},
         {"aside", state(300, 200, 1000, 700, true, false)}});
  build_with_service();

  ASSERT_TRUE(create_window("main", false).ok());
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"create main", "apply_geometry main",
                                                    "show main", "focus main"}));
  const WindowGeometry& main = record->windows["main"].geometry;
  EXPECT_EQ((std::vector<int64_t>{main.x, main.y, main.width, main.height, main.maximized}),
            (std::vector<int64_t>{100, 50, 1280, 820, 0}));

  ASSERT_TRUE(create_window("aside", false).ok());
  // A hidden saved window still gets its geometry, but there is no show or focus call.
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"create aside", "apply_geometry aside"}));
  EXPECT_FALSE(record->windows["aside"].visible);
  const WindowGeometry& aside = record->windows["aside"].geometry;
  EXPECT_EQ((std::vector<int64_t>{aside.x, aside.y, aside.width, aside.height, aside.maximized}),
            (std::vector<int64_t>{300, 200, 1000, 700, 1}));
}

// The window manager's frame counts for a decorated window: with it, the window has to lie
// higher to fit on the 1920 x 1080 monitor; an undecorated window gets no frame.
TEST_F(WindowStateService, ASavedPlaceIsFittedWithTheFrameOfADecoratedWindow) {
  Json undecorated = state(100, 500, 1280, 820, false, true);
  undecorated["decorated"] = false;
  write({{"main", state(100, 500, 1280, 820, false, true)}, {"aside", undecorated}});
  build_with_service();
  // The frame is set before either window is created, so it takes part in fitting both saved
  // places.
  record->frame = {1, 1, 20, 5};

  ASSERT_TRUE(create_window("main", false).ok());
  ASSERT_TRUE(create_window("aside", false).ok());
  const WindowGeometry& main = record->windows["main"].geometry;
  EXPECT_EQ((std::vector<int64_t>{main.x, main.y, main.width, main.height}),
            (std::vector<int64_t>{100, 1080 - 845, 1280, 820}));
  const WindowGeometry& aside = record->windows["aside"].geometry;
  EXPECT_EQ((std::vector<int64_t>{aside.x, aside.y, aside.width, aside.height, aside.decorated}),
            (std::vector<int64_t>{100, 1080 - 820, 1280, 820, 0}));
}

TEST_F(WindowStateService, AWindowWithNothingSavedKeepsItsPlaceAndIsShown) {
  // The three cases are no file at all (the empty text writes nothing), text that is not JSON, and
  // a valid object with no "main" entry.
  for (const char* saved : {"", "not json", R"({"other":{"x":1}})"}) {
    // Removing the identifier directory keeps one round's file from leaking into the next.
    std::filesystem::remove_all(dir_.path() / std::string(context::build_settings().identifier));
    if (*saved) {
      std::filesystem::create_directories(file().parent_path());
      std::ofstream(file()) << saved;
    }
    // A fresh record drops the windows and calls of the previous round before the application is
    // built again.
    record = std::make_shared<platform::fake::FakeRecord>();
    build_with_service();
    ASSERT_TRUE(create_window("main", false).ok()) << saved;
    // Without apply_geometry the window keeps the place it was created with.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"create main", "show main", "focus main"}))
        << saved;
    EXPECT_TRUE(record->windows["main"].visible) << saved;
  }
}

// At the orderly exit every window's state is written, the saved entries of windows that are not
// there now kept; a window's visibility is what it is at the exit.
TEST_F(WindowStateService, TheOrderlyExitSavesEveryWindowAsItIsThen) {
  write({{"main", state(100, 50, 1280, 820, false, true)},
         {"gone", state(1, 2, 300, 400, false, true)}});
  // The setup handler creates both windows during the build; "aside" has no saved entry, so its
  // saved values at exit are the fake's own defaults.
  build_with_service([this](AppHandle&) -> Result<void> {
    if (auto made = create_window("main"); !made) return made;
    return create_window("aside");
  });
  // On Ready, the fake window records are changed as if the user had moved and hidden "main" and
  // maximized "aside"; exit(0) then starts the orderly exit at which the service saves.
  const int code = app->run_and_return([this](AppHandle& app, RunEvent event) {
    if (event != RunEvent::Ready) return;
    {
      auto& main = record->windows["main"];
      // The negative x is saved unchanged, so no fitting happens when the state is saved.
      main.geometry.x = -1900;
      main.geometry.y = 40;
      main.geometry.width = 1600;
      main.geometry.height = 900;
      main.visible = false;
      record->windows["aside"].geometry.maximized = true;
    }
    app.exit(0);
  });
  EXPECT_EQ(code, 0);
  // "gone" is not open at exit, but its saved entry is still kept next to the entries of the open
  // windows.
  EXPECT_EQ(read(), (Json{{"main", state(-1900, 40, 1600, 900, false, false)},
                          {"aside", state(0, 0, 800, 600, true, true)},
                          {"gone", state(1, 2, 300, 400, false, true)}}));
}

TEST_F(WindowStateService, LeftoversOfAnInterruptedSaveAreRemovedAtStart) {
  write({{"main", state(100, 50, 1280, 820, false, true)}});
  // A file named after the state file plus a suffix, holding a cut-off "{", plays the part of a
  // leftover from an interrupted save.
  std::ofstream(file().string() + ".Ab12Cd") << "{";
  build_with_service();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{".window-state.json"}));
}

}  // namespace
}  // namespace quillet::platform
