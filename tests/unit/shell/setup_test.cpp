// Set-up with the one region of the default table.
#include <gtest/gtest.h>

#include "context/app_context.h"
#include "context/page_manifest.h"
#include "shell/shell_state.h"
#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

// Fixes the main window's label, local start page, title, size of 1280 by 820 with a minimum of
// 960 by 600, and visibility when there are no arguments.
TEST(Setup, CreatesTheMainWindowAsSpecified) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  auto main = shell.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->spec.label, "main");
  EXPECT_EQ(main->spec.url, "app://localhost/index.html");
  EXPECT_EQ(main->spec.title, "QUILLET");
  EXPECT_EQ(main->spec.width, 1280);
  EXPECT_EQ(main->spec.height, 820);
  EXPECT_EQ(main->spec.min_width, 960);
  EXPECT_EQ(main->spec.min_height, 600);
  EXPECT_TRUE(main->spec.visible);
  // The window first, then the tray; set-up brings nothing forward by itself.
  EXPECT_EQ(shell.take_calls(), (Strings{"create main", "create_tray main-tray"}));
  // The main window is the only window set-up opens.
  EXPECT_EQ(shell.handle().window_labels(), Strings{"main"});
}

// With a single region the authority holds only "local" and "remote"; a region on another port is
// what adds "remote-port".
TEST(Setup, OneRegionAddsNoCapability) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(shell.handle().context().authority.capabilities(), (Strings{"local", "remote"}));
}

// on_navigation returns whether a URL may load in the main window itself: the region origin, the
// local app pages and about:blank pass.
TEST(Setup, MainWindowLetsOnlyTheRegionOriginAndLocalPagesLoadInPlace) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  auto main = shell.window("main");
  ASSERT_TRUE(main && main->spec.on_navigation && main->spec.on_new_window);
  // Refusals here are ones that hand nothing to the system's opener.
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://app.example.com/workbench?x=1", true},
      {"app://localhost/index.html?pick=1", true},
      {"about:blank", true},
      {"ftp://app.example.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
  };
  // ftp on the region's host is refused as well: both the scheme and the origin have to match.
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(main->spec.on_navigation(url), allowed) << url;
  }
}

// Launch arguments paired with whether the main window should start visible.
struct HiddenStartCase {
  Strings args;
  bool visible;
};

// Lets gtest print a parameter as its argument list when a case fails, instead of raw bytes.
void PrintTo(const HiddenStartCase& c, std::ostream* os) {
  *os << literal(c.args);
}

class HiddenStart : public ::testing::TestWithParam<HiddenStartCase> {};

// The spec's visible flag and the live window's flag must agree, so a hidden start is never shown
// and then hidden afterwards.
TEST_P(HiddenStart, OnlyTheExactFlagHidesTheMainWindow) {
  ShellApp shell({.args = GetParam().args});
  ASSERT_TRUE(shell.setup().ok());
  auto main = shell.window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->spec.visible, GetParam().visible);
  EXPECT_EQ(main->visible, GetParam().visible);
}

// An argument equal to exactly "--autostart" hides the window anywhere in argv, even first or
// after raw bytes. Other case, a suffix, a trailing space, one dash, a leading byte, or no
// arguments keep it visible.
INSTANTIATE_TEST_SUITE_P(
    Args, HiddenStart,
    ::testing::Values(HiddenStartCase{{"quillet-desktop", "--autostart"}, false},
                      HiddenStartCase{{"quillet-desktop", "\xff\xfe", "--autostart"}, false},
                      HiddenStartCase{{"--autostart"}, false},
                      HiddenStartCase{{"quillet-desktop"}, true}, HiddenStartCase{{}, true},
                      HiddenStartCase{{"quillet-desktop", "--AUTOSTART"}, true},
                      HiddenStartCase{{"quillet-desktop", "--autostart=1"}, true},
                      HiddenStartCase{{"quillet-desktop", "--autostart "}, true},
                      HiddenStartCase{{"quillet-desktop", "-autostart"}, true},
                      HiddenStartCase{{"quillet-desktop", "\xff--autostart"}, true}));

TEST(Setup, KeepsOnlyTheFirstLaunchLinkWithoutRevealOrEvent) {
  ShellApp shell({.args = {"quillet-desktop", "https://example.org/x", "quillet://open/a?x=1",
                           "quillet://open/b"}});
  auto heard = shell.listen(std::string(kDeepLinkEvent));
  ASSERT_TRUE(shell.setup().ok());
  // peek_pending_link reads the pending link; the name suggests it does not clear it.
  EXPECT_EQ(shell.peek_pending_link(), "quillet://open/a?x=1");
  EXPECT_TRUE(heard->snapshot().empty());
  EXPECT_EQ(shell.take_calls(), (Strings{"create main", "create_tray main-tray"}));
}

// Everything after the scheme is kept as given: query, fragment, brackets, the pipe and non-ASCII
// bytes all survive unchanged.
TEST(Setup, KeepsTheFirstLaunchLinkWhateverFollowsTheScheme) {
  ShellApp shell({.args = {"quillet-desktop", "quillet://auth/callback?s=1#token=a|b[0]\xC3\xA9",
                           "quillet://open/b"}});
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(shell.peek_pending_link(), "quillet://auth/callback?s=1#token=a|b[0]\xC3\xA9");
}

TEST(Setup, ListensForLaterLinks) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(shell.peek_pending_link(), std::nullopt);
  shell.take_calls();
  ASSERT_TRUE(shell.handle().emit("deep-link://new-url", Json::array({"quillet://later"})).ok());
  EXPECT_EQ(shell.peek_pending_link(), "quillet://later");
  EXPECT_EQ(shell.take_calls(), kReveal);
}

// The state's preferences path is shell.json in the config directory, and copy_prefs returns the
// region read from the file written before set-up.
TEST(Setup, ReadsTheStoredRegion) {
  ShellApp shell;
  shell.write_prefs("[\"nowhere\"]\n");
  ASSERT_TRUE(shell.setup().ok());
  auto state = shell.handle().try_state<ShellState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->prefs_path, shell.config_dir() / "shell.json");
  EXPECT_EQ(copy_prefs(*state).region, "nowhere");
}

// The main window opens the connection to the workbench that its page will go to, and only that.
TEST(Setup, PreconnectsOnlyToTheRegionThePageWillOpen) {
  // Preconnect goes to the region URL when there are no prefs, the region is "intl", or the region
  // is null; an unknown region or the wrong case "INTL" gives none.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"", "https://app.example.com"},
      {R"({"region":"intl"})", "https://app.example.com"},
      {R"({"region":null})", "https://app.example.com"},
      {R"({"region":"cn"})", std::nullopt},
      {R"({"region":"INTL"})", std::nullopt},
  };
  for (const auto& [prefs, preconnect] : cases) {
    ShellApp shell;
    if (!prefs.empty()) shell.write_prefs(prefs);
    ASSERT_TRUE(shell.setup().ok());
    auto main = shell.window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->spec.preconnect_url, preconnect) << prefs;
  }
}

TEST(Setup, WithoutAConfigurationDirectoryChoicesStayInMemory) {
  ShellApp shell;
  // A state without a preferences path, as set-up makes it when no directory can be found; the
  // store keeps this first one.
  ASSERT_TRUE(shell.handle().manage(std::make_shared<ShellState>(std::nullopt, Prefs{})));
  // Set-up must keep the state managed here rather than replacing it, so choices stay in memory
  // with no preferences path.
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(shell.window("main"));
  EXPECT_TRUE(shell.tray());
  EXPECT_TRUE(shell.call("choose_region", {{"region", "intl"}}).resolved_with(nullptr));
  // Choosing a region creates no configuration directory; the choice is read back from memory
  // below.
  EXPECT_FALSE(std::filesystem::exists(shell.config_dir()));
  EXPECT_EQ(shell.call("get_shell_config").outcome->value()["region"], "intl");
}

// The window is created before the tray, so a tray failure returns its error and leaves the main
// window in place.
TEST(Setup, ATrayFailureFailsSetupAfterTheWindowExists) {
  ShellApp shell;
  shell.record().fail_tray = true;
  auto outcome = shell.setup();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "tray creation failed");
  EXPECT_TRUE(shell.window("main"));
  EXPECT_FALSE(shell.tray());
}

// A window failure stops set-up before the tray is attempted, so neither exists.
TEST(Setup, AWindowFailureFailsSetupBeforeTheTray) {
  ShellApp shell;
  shell.record().fail_window = true;
  auto outcome = shell.setup();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "window creation failed");
  EXPECT_FALSE(shell.window("main"));
  EXPECT_FALSE(shell.tray());
}

}  // namespace
}  // namespace quillet::shell::testing

namespace quillet::shell::testing {
namespace {

// An application that cannot be built ends the program at once with the reason on standard error
// and status 1, without an abort (no core dump).
TEST(BuildDeathTest, AnApplicationThatCannotBeBuiltEndsTheProgramWithStatusOne) {
  // EXPECT_EXIT runs the block in a child process; the backend factory always fails, and
  // build_app_or_exit must exit with status 1 and write the prefix followed by the reason to
  // stderr.
  EXPECT_EXIT(
      {
        platform::AppBuilder builder;
        builder.backend(
            [](const platform::BackendInit&) -> Result<std::unique_ptr<platform::Backend>> {
              return make_error("cannot open display");
            });
        build_app_or_exit(builder, context::generated_context(context::assemble_page_manifest()));
      },
      ::testing::ExitedWithCode(1), "^error while building QUILLET desktop: cannot open display");
}

}  // namespace
}  // namespace quillet::shell::testing
