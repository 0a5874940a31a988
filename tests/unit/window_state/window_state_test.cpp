/*
 * Unit tests for the window-state file functions and decide_restore. They cover save and load
 * round trips, including extreme field values and the private modes of the new file and
 * directories. They check that missing, corrupt, hostile or out-of-range content loads as nothing
 * or leaves the bad entry out, and that leftovers of interrupted saves are removed. The
 * WindowStateFile fixture gives each test a fresh temporary directory and writes raw text to the
 * state file name there. The last test maps saved visibility onto the restore action.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plugins/window_state/restore_decision.h"
#include "platform/plugins/window_state/window_state.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace ws = quillet::platform::window_state;

namespace {

class WindowStateFile : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    // Binary mode writes the text byte for byte, which matters for the case that holds a NUL.
    std::ofstream(dir_ / ws::kStateFileName, std::ios::binary) << text;
  }

  fs::path file() const { return dir_ / ws::kStateFileName; }

  quillet::testing::TempDir temp_;
  // temp_ is declared first, so it already exists when dir_ is initialised from its path.
  const fs::path dir_ = temp_.path();
};

TEST_F(WindowStateFile, SavedStatesLoadBackEqual) {
  const ws::WindowStates states = {
      {"main",
       {.x = -1920,
        .y = 40,
        .width = 1280,
        .height = 820,
        .maximized = false,
        .visible = false,
        .decorated = true,
        .fullscreen = false}},
      {"other",
       {.x = std::numeric_limits<std::int32_t>::max(),
        .y = 0,
        .width = std::numeric_limits<std::uint32_t>::max(),
        .height = 1,
        .maximized = true,
        .visible = true,
        .decorated = false,
        .fullscreen = true}},
  };
  // The parent directory does not exist yet.
  const fs::path nested = dir_ / "config" / "com.example.desktop" / ws::kStateFileName;
  // The save has to create both missing parent directories itself.
  const auto saved = ws::save_window_states(nested, states);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ws::load_window_states(nested), states);
  EXPECT_EQ(fs::status(nested).permissions(), fs::perms::owner_read | fs::perms::owner_write)
      << "a new file is private to the user";
  for (const fs::path& made : {dir_ / "config", nested.parent_path()}) {
    // Only the two directories the save created are checked; dir_ belongs to the fixture.
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made << " is private";
  }

  // Saving again replaces the file whole and leaves no temporary file behind.
  const auto resaved = ws::save_window_states(nested, {{"main", states.at("main")}});
  // Loading back a single entry shows that the second save replaced the file rather than merging
  // into it.
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_EQ(ws::load_window_states(nested).size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(nested.parent_path()), fs::directory_iterator{}),
            1);
}

TEST_F(WindowStateFile, MissingOrCorruptFileMeansNothingSaved) {
  EXPECT_TRUE(ws::load_window_states(file()).empty());
  // "[]" and "42" are valid JSON but not objects; the other texts do not parse. All of them load
  // as an empty map.
  for (const char* text : {"", "{", "not json", "[]", "42", "{\"main\": "}) {
    write(text);
    EXPECT_TRUE(ws::load_window_states(file()).empty()) << text;
  }
}

// A good state in a file that is not a small regular file, or in a text that the bounded JSON
// reading refuses, reads as nothing saved; the start never waits on a pipe.
TEST_F(WindowStateFile, HostileFilesMeanNothingSaved) {
  const std::string good =
      R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})";
  write(good);
  // The good text loads on its own, so every later empty result comes from the file's form, not
  // from its content.
  ASSERT_EQ(ws::load_window_states(file()).size(), 1u);

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"link to a good file",
       [&] {
         std::ofstream(dir_ / "elsewhere.json") << good;
         // The link points to a valid file and is still refused.
         fs::create_symlink(dir_ / "elsewhere.json", file());
       }},
      {"over 1 MiB",
       [&] {
         write(good);
         // Resizing pads the good text with zero bytes up to one byte past 1 MiB.
         fs::resize_file(file(), 1024 * 1024 + 1);
       }},
      {"NUL after the value", [&] { write(good + std::string(1, '\0') + "x"); }},
      {"nested beyond the limit",
       [&] {
         // The final "}" of the good text is cut off, and a "deep" key holding 100000 nested
         // arrays is added before the object is closed again.
         write(good.substr(0, good.size() - 1) + R"(,"deep":)" + std::string(100000, '[') +
               std::string(100000, ']') + "}");
       }},
  };
  for (const auto& c : cases) {
    // Each case starts with no file, because mkfifo and create_symlink fail when the path already
    // exists.
    fs::remove(file());
    c.make();
    EXPECT_TRUE(ws::load_window_states(file()).empty()) << c.name;
  }
}

TEST_F(WindowStateFile, LeftoversOfAnInterruptedSaveAreRemovedAndTheModeKept) {
  write("{}");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  // The two leftovers carry different suffixes after the state file name; "shell.json" is
  // unrelated and has to survive.
  for (const char* name : {".window-state.json.tmp-Ab12Cd", ".window-state.json.x7Yz9Q"}) {
    std::ofstream(dir_ / name) << "{";
  }
  std::ofstream(dir_ / "shell.json") << "{}";
  ws::remove_interrupted_writes(file());
  // A save after the cleanup must keep the state file's mode at 0600.
  ASSERT_TRUE(ws::save_window_states(file(), {{"main", ws::WindowState{}}}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", "shell.json"}));
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(WindowStateFile, IncompleteOrOutOfRangeEntriesAreLeftOut) {
  const std::string good =
      R"({"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  // Beside the good "main" entry there is an entry missing its width, a negative width, an x of
  // 4294967296 (2^32), a string flag and an array; each of these is dropped on its own.
  write(
      R"({"main":)" + good +
      R"(,"no-width":{"x":1,"y":2,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"
      R"(,"negative-width":{"x":1,"y":2,"width":-3,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"
      R"(,"huge-x":{"x":4294967296,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"
      R"(,"text-flag":{"x":1,"y":2,"width":3,"height":4,"maximized":"no","visible":true,"decorated":true,"fullscreen":false})"
      R"(,"not-object":[1,2]})");
  const auto states = ws::load_window_states(file());
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.at("main"), (ws::WindowState{.x = 1, .y = 2, .width = 3, .height = 4}));
}

TEST(RestoreDecision, FollowsTheSavedVisibility) {
  ws::WindowState visible;
  visible.visible = true;
  ws::WindowState hidden;
  hidden.visible = false;
  struct Case {
    std::optional<ws::WindowState> saved;
    ws::RestoreAction expected;
  };
  // With nothing saved the window is shown and focused where it is; with a saved entry the
  // geometry is applied, and the window is shown only if it was saved visible.
  const Case cases[] = {
      {std::nullopt, {.apply_geometry = false, .show_and_focus = true}},
      {visible, {.apply_geometry = true, .show_and_focus = true}},
      {hidden, {.apply_geometry = true, .show_and_focus = false}},
  };
  for (const auto& c : cases) {
    // has_value is printed to tell which case failed.
    EXPECT_EQ(ws::decide_restore(c.saved), c.expected) << c.saved.has_value();
  }
}

}  // namespace
