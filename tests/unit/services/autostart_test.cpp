#include "platform/plugins/autostart/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"

namespace quillet::platform::autostart {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.example.test";

// The argument list an XDG session would run for the entry at `path`.
std::vector<std::string> exec_argv(const fs::path& path) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** parsed = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &parsed, nullptr)) {
      for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
      g_strfreev(parsed);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return argv;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("quillet-autostart-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    g_free(dir);
    env_.set("XDG_CONFIG_HOME", (root_ / "config").string());
    env_.set("HOME", (root_ / "home").string());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  fs::path entry() const { return root_ / "config" / "autostart" / "com.example.test.desktop"; }

  fs::path root_;
  quillet::testing::ScopedEnv env_;
};

TEST_F(AutostartTest, EnableWritesAnEntryThatStartsTheProgramWithAutostart) {
  auto before = is_enabled(kIdentifier);
  ASSERT_TRUE(before) << before.error();
  EXPECT_FALSE(*before);

  const fs::path program = root_ / "opt" / "quillet-desktop" / "bin" / "quillet-desktop";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "program";
  auto enabled = enable(kIdentifier, program);
  ASSERT_TRUE(enabled) << enabled.error();
  ASSERT_TRUE(fs::exists(entry()));
  EXPECT_EQ(exec_argv(entry()), (std::vector<std::string>{program.string(), "--autostart"}));
  auto after = is_enabled(kIdentifier);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(*after);

  // Enabling twice leaves one good entry.
  ASSERT_TRUE(enable(kIdentifier, program));
  EXPECT_EQ(exec_argv(entry()).size(), 2u);
}

// The entry only ever names an executable that lies where it says: not the "... (deleted)" name
// the system gives a running program that was replaced in place, nor a relative path.
TEST_F(AutostartTest, EnableRefusesAPathWithoutTheProgram) {
  const fs::path program = root_ / "quillet-desktop";
  std::ofstream(program) << "program";
  for (const fs::path& path :
       {fs::path(program.string() + " (deleted)"), fs::path("quillet-desktop"),
        root_ / "missing" / "quillet-desktop", root_}) {
    auto enabled = enable(kIdentifier, path);
    ASSERT_FALSE(enabled) << path;
    EXPECT_EQ(enabled.error(), "the program's executable is not at " + path.string());
    EXPECT_FALSE(fs::exists(entry())) << path;
  }
  const auto running = running_executable();
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(*running, fs::read_symlink("/proc/self/exe"));
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndAnAbsentEntryIsFine) {
  ASSERT_TRUE(enable(kIdentifier, fs::read_symlink("/proc/self/exe")));
  auto disabled = disable(kIdentifier);
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_FALSE(fs::exists(entry()));
  auto now = is_enabled(kIdentifier);
  ASSERT_TRUE(now);
  EXPECT_FALSE(*now);
  EXPECT_TRUE(disable(kIdentifier));
}

TEST_F(AutostartTest, HiddenEntryCountsAsDisabled) {
  struct Case {
    const char* text;
    bool enabled;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nName=x\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nName=x\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nName=x\nExec=x\n", true},
      {"[Desktop Entry]\nType=Application\nName=x\nExec=x\nHidden=maybe\n", true},
  };
  fs::create_directories(entry().parent_path());
  for (const Case& c : cases) {
    std::ofstream(entry()) << c.text;
    auto enabled = is_enabled(kIdentifier);
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(*enabled, c.enabled) << c.text;
  }
}

TEST_F(AutostartTest, EntryLivesUnderTheConfigHome) {
  struct Case {
    std::optional<std::string> xdg_config_home;
    fs::path expected;
  };
  const Case cases[] = {
      {(root_ / "config").string(), root_ / "config/autostart/com.example.test.desktop"},
      {std::nullopt, root_ / "home/.config/autostart/com.example.test.desktop"},
      {"", root_ / "home/.config/autostart/com.example.test.desktop"},
      {"relative/dir", root_ / "home/.config/autostart/com.example.test.desktop"},
  };
  for (const Case& c : cases) {
    env_.set("XDG_CONFIG_HOME", c.xdg_config_home);
    auto path = entry_path(kIdentifier);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, c.expected) << c.xdg_config_home.value_or("(unset)");
  }
}

TEST_F(AutostartTest, FailuresAreReported) {
  // The autostart folder's place is taken by a file: nothing can be written there.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "not a folder";
  auto enabled = enable(kIdentifier, fs::read_symlink("/proc/self/exe"));
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();

  // The entry's place is taken by a folder with something in it: it cannot be removed.
  fs::remove(root_ / "config" / "autostart");
  fs::create_directories(entry() / "inside");
  auto disabled = disable(kIdentifier);
  ASSERT_FALSE(disabled);
  EXPECT_NE(disabled.error().find(entry().string()), std::string::npos) << disabled.error();
  EXPECT_FALSE(is_enabled(kIdentifier));  // a folder is not an entry that can be read

  EXPECT_FALSE(entry_path(""));
  EXPECT_FALSE(entry_path("a/b"));
}

TEST_F(AutostartTest, ExecArgumentsAreQuotedForDesktopEntries) {
  struct Case {
    const char* argument;
    const char* written;
  };
  const Case cases[] = {
      {"/opt/quillet/bin/quillet-desktop", R"("/opt/quillet/bin/quillet-desktop")"},
      {"/home/a b/quillet", R"("/home/a b/quillet")"},
      {"/x/\"q\"", R"("/x/\\"q\\"")"},
      {"/x/$HOME`id`", R"("/x/\\$HOME\\`id\\`")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
      {"/x/100%", R"("/x/100%%")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.written) << c.argument;

  // Written into an entry, each argument reads back unchanged (no % in these: the shell
  // parser does not know field codes).
  fs::create_directories(entry().parent_path());
  for (const char* argument : {"/home/a b/quillet", "/x/\"q\"", "/x/$HOME`id`", "/x/back\\slash"}) {
    std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=x\nExec="
                           << quote_exec_argument(argument) << " --autostart\n";
    EXPECT_EQ(exec_argv(entry()), (std::vector<std::string>{argument, "--autostart"})) << argument;
  }
}

}  // namespace
}  // namespace quillet::platform::autostart
