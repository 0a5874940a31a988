#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "platform/plugins/window_state/restore_decision.h"
#include "platform/plugins/window_state/window_state.h"

namespace fs = std::filesystem;
namespace ws = quillet::platform::window_state;

namespace {

class WindowStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window-state-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) {
    std::ofstream(dir_ / ws::kStateFileName, std::ios::binary) << text;
  }

  fs::path file() const { return dir_ / ws::kStateFileName; }

  fs::path dir_;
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
  const auto saved = ws::save_window_states(nested, states);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(ws::load_window_states(nested), states);

  // Saving again replaces the file whole and leaves no temporary file behind.
  const auto resaved = ws::save_window_states(nested, {{"main", states.at("main")}});
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_EQ(ws::load_window_states(nested).size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(nested.parent_path()), fs::directory_iterator{}),
            1);
}

TEST_F(WindowStateFile, MissingOrCorruptFileMeansNothingSaved) {
  EXPECT_TRUE(ws::load_window_states(file()).empty());
  for (const char* text : {"", "{", "not json", "[]", "42", "{\"main\": "}) {
    write(text);
    EXPECT_TRUE(ws::load_window_states(file()).empty()) << text;
  }
}

TEST_F(WindowStateFile, IncompleteOrOutOfRangeEntriesAreLeftOut) {
  const std::string good =
      R"({"x":1,"y":2,"width":3,"height":4,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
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
  const Case cases[] = {
      {std::nullopt, {.apply_geometry = false, .show_and_focus = true}},
      {visible, {.apply_geometry = true, .show_and_focus = true}},
      {hidden, {.apply_geometry = true, .show_and_focus = false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws::decide_restore(c.saved), c.expected) << c.saved.has_value();
  }
}

TEST(StateFlags, AllSixPropertiesAreOnByDefault) {
  const ws::StateFlags flags;
  EXPECT_TRUE(flags.size && flags.position && flags.maximized && flags.visible &&
              flags.decorations && flags.fullscreen);
}

}  // namespace
