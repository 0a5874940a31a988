#include "platform/plugins/autostart/autostart.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.h"

namespace quillet::platform::autostart {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.example.test";
const EntryTexts kTexts{.name = "QUILLET", .comment = "QUILLET agent desktop app"};

// The string value of `key` in the entry at `path`, unescaped as a desktop reads it.
std::optional<std::string> entry_value(const fs::path& path, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    if (text != nullptr) value = text;
    g_free(text);
  }
  g_key_file_free(file);
  return value;
}

// The argument list an XDG session would run for the entry at `path`.
std::vector<std::string> exec_argv(const fs::path& path) {
  std::vector<std::string> argv;
  const auto exec = entry_value(path, "Exec");
  gchar** parsed = nullptr;
  if (exec && g_shell_parse_argv(exec->c_str(), nullptr, &parsed, nullptr)) {
    for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
    g_strfreev(parsed);
  }
  return argv;
}

// What desktop-file-validate says about the entry at `path` (errors and warnings), with its exit
// status; a clean entry gives {"", 0}.
std::pair<std::string, int> validate(const fs::path& path) {
  const gchar* argv[] = {"desktop-file-validate", path.c_str(), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, &err, &status, &error)) {
    std::string message = std::string("cannot run desktop-file-validate: ") + error->message;
    g_error_free(error);
    return {message, -1};
  }
  std::string said = std::string(out) + err;
  g_free(out);
  g_free(err);
  return {said, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
  auto enabled = enable(kIdentifier, program, kTexts);
  ASSERT_TRUE(enabled) << enabled.error();
  ASSERT_TRUE(fs::exists(entry()));
  EXPECT_EQ(exec_argv(entry()), (std::vector<std::string>{program.string(), "--autostart"}));
  auto after = is_enabled(kIdentifier);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(*after);

  // Enabling twice leaves one good entry.
  ASSERT_TRUE(enable(kIdentifier, program, kTexts));
  EXPECT_EQ(exec_argv(entry()).size(), 2u);
}

// The entry shows what the installed desktop entry shows: the product's name, a line on what it
// is and the icon named by the identifier.
TEST_F(AutostartTest, EntryNamesTheProductWithItsCommentAndIcon) {
  const fs::path program = root_ / "bin" / "quillet-desktop";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "program";
  ASSERT_TRUE(enable(kIdentifier, program, kTexts));
  EXPECT_EQ(entry_value(entry(), "Type"), "Application");
  EXPECT_EQ(entry_value(entry(), "Name"), "QUILLET");
  EXPECT_EQ(entry_value(entry(), "Comment"), "QUILLET agent desktop app");
  EXPECT_EQ(entry_value(entry(), "Icon"), kIdentifier);
  EXPECT_EQ(exec_argv(entry()), (std::vector<std::string>{program.string(), "--autostart"}));
}

// Whatever folder the program lies in and whatever its texts hold, the entry is one that desktops
// accept: desktop-file-validate finds no error and no warning in it, and the values read back.
TEST_F(AutostartTest, EntryPassesDesktopFileValidate) {
  struct Case {
    const char* folder;
    EntryTexts texts;
  };
  const Case cases[] = {
      {"opt/quillet-desktop/bin", kTexts},
      {"home/a b/Apps", kTexts},
      {"x/\"q\" $HOME `id`", kTexts},
      {"x/back\\slash/100%/%u", kTexts},
      {"x/tab\there", {.name = " QUILLET", .comment = "line one\nline two\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path program = root_ / c.folder / "quillet-desktop";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "program";
    auto enabled = enable(kIdentifier, program, c.texts);
    ASSERT_TRUE(enabled) << enabled.error();
    EXPECT_EQ(validate(entry()), std::make_pair(std::string(), 0));
    EXPECT_EQ(entry_value(entry(), "Name"), c.texts.name);
    EXPECT_EQ(entry_value(entry(), "Comment"), c.texts.comment);
    EXPECT_EQ(entry_value(entry(), "Icon"), kIdentifier);
  }
  // The check itself catches a broken Exec line.
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=QUILLET\nExec=\"/x/$HOME\"\n";
  EXPECT_EQ(validate(entry()).second, 1) << validate(entry()).first;
}

// The entry only ever names an executable that lies where it says: not the "... (deleted)" name
// the system gives a running program that was replaced in place, nor a relative path.
TEST_F(AutostartTest, EnableRefusesAPathWithoutTheProgram) {
  const fs::path program = root_ / "quillet-desktop";
  std::ofstream(program) << "program";
  for (const fs::path& path :
       {fs::path(program.string() + " (deleted)"), fs::path("quillet-desktop"),
        root_ / "missing" / "quillet-desktop", root_}) {
    auto enabled = enable(kIdentifier, path, kTexts);
    ASSERT_FALSE(enabled) << path;
    EXPECT_EQ(enabled.error(), "the program's executable is not at " + path.string());
    EXPECT_FALSE(fs::exists(entry())) << path;
  }
  const auto running = running_executable();
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(*running, fs::read_symlink("/proc/self/exe"));
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndAnAbsentEntryIsFine) {
  ASSERT_TRUE(enable(kIdentifier, fs::read_symlink("/proc/self/exe"), kTexts));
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
  auto enabled = enable(kIdentifier, fs::read_symlink("/proc/self/exe"), kTexts);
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

  const std::pair<const char*, const char*> values[] = {
      {"QUILLET", "QUILLET"},
      {" lead", "\\slead"},
      {"a  b ", "a  b "},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"back\\slash", "back\\\\slash"},
      {"", ""},
  };
  for (const auto& [text, written] : values) EXPECT_EQ(desktop_string_value(text), written) << text;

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
