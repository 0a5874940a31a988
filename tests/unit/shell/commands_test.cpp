// The page commands through dispatch_command, with the one region of the default table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

// Every get_shell_config answer starts with this text: the one-region table, serialized first.
// Each case's expected text completes the object.
const std::string kConfigHead = R"({"regions":[{"id":"intl","url":"https://app.example.com"}],)";

struct ConfigCase {
  std::optional<std::string> stored;  // shell.json before set-up
  std::string language;
  std::string expected;
};

// Names a generated case by its stored text and language, so a failing case reads as its input.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << (c.stored ? literal(*c.stored) : "no file") << " in " << c.language;
}

class GetShellConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(GetShellConfig, AnswersCompactJsonInKeyOrder) {
  ShellApp shell({.language = GetParam().language});
  if (GetParam().stored) shell.write_prefs(*GetParam().stored);
  ASSERT_TRUE(shell.setup().ok());
  Answer answer = shell.call("get_shell_config");
  ASSERT_TRUE(answer.handled && answer.outcome && answer.outcome->ok());
  // The dump must match byte for byte, so key order, compact form and a null default_region are
  // all checked.
  EXPECT_EQ(answer.outcome->value().dump(), kConfigHead + GetParam().expected);
}

// Only the exact id "intl" is kept. An unknown or differently cased stored region reads back as
// null. A stored region that is not a string gives "intl", the same as having no file. zh is true
// for zh_CN and zh-Hant-TW.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetShellConfig,
    ::testing::Values(
        ConfigCase{std::nullopt, "en_US",
                   R"("region":"intl","default_region":null,"version":"1.0.0","zh":false})"},
        ConfigCase{std::nullopt, "zh_CN",
                   R"("region":"intl","default_region":null,"version":"1.0.0","zh":true})"},
        ConfigCase{R"({"region":"intl"})", "en_US",
                   R"("region":"intl","default_region":null,"version":"1.0.0","zh":false})"},
        ConfigCase{R"({"region":"cn"})", "en_US",
                   R"("region":null,"default_region":null,"version":"1.0.0","zh":false})"},
        ConfigCase{R"({"region":"INTL"})", "zh-Hant-TW",
                   R"("region":null,"default_region":null,"version":"1.0.0","zh":true})"},
        ConfigCase{R"({"region":7})", "en_US",
                   R"("region":"intl","default_region":null,"version":"1.0.0","zh":false})"}));

struct ChooseCase {
  std::string args;
  std::optional<std::string> error;  // none: success
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
  *os << c.args;
}

class ChooseRegion : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChooseRegion, AnswersAndWritesOnlyAKnownId) {
  ShellApp shell;
  // "old" is not a known id, so the region starts as null. The extra "other" key shows that a
  // successful choice rewrites the file with the region alone, while a refused one leaves its
  // bytes untouched.
  const std::string before = R"({"region":"old","other":[1,2]})";
  shell.write_prefs(before);
  ASSERT_TRUE(shell.setup().ok());
  Answer answer = shell.call_json("choose_region", GetParam().args);
  if (GetParam().error) {
    EXPECT_TRUE(answer.rejected_with(*GetParam().error)) << answer.outcome->error();
    EXPECT_EQ(shell.read_prefs(), before);
    EXPECT_EQ(shell.call("get_shell_config").outcome->value()["region"], nullptr);
  } else {
    EXPECT_TRUE(answer.resolved_with(nullptr));
    EXPECT_EQ(shell.read_prefs(), R"({"region":"intl"})");
    EXPECT_EQ(shell.call("get_shell_config").outcome->value()["region"], "intl");
  }
  // Choosing is all it does: no navigation, no reveal.
  EXPECT_EQ(shell.take_calls(), (Strings{"create main", "create_tray main-tray"}));
}

// The id is compared exactly, with no trimming or case folding, and the error quotes the raw
// value. A wrong JSON type or a missing key is refused before any lookup, and extra keys are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseRegion,
    ::testing::Values(
        ChooseCase{R"({"region":"intl"})", std::nullopt},
        ChooseCase{R"({"region":"intl","unused":true})", std::nullopt},
        ChooseCase{R"({"region":"INTL"})", "unknown region: INTL"},
        ChooseCase{R"({"region":""})", "unknown region: "},
        ChooseCase{R"({"region":" intl"})", "unknown region:  intl"},
        ChooseCase{R"({"region":5})",
                   "invalid args `region` for command `choose_region`: invalid type: integer `5`, "
                   "expected a string"},
        ChooseCase{R"({"region":null})",
                   "invalid args `region` for command `choose_region`: invalid type: null, "
                   "expected a string"},
        ChooseCase{R"({})", "command choose_region missing required key region"}));

TEST(ChooseRegionWrite, AFailedWriteIsReportedAndTheChoiceStaysInMemory) {
  ShellApp shell;
  // Starting from an unknown stored id gives a null region, so the later "intl" can only come from
  // this command.
  shell.write_prefs(R"({"region":"nowhere"})");
  ASSERT_TRUE(shell.setup().ok());
  ASSERT_EQ(shell.call("get_shell_config").outcome->value()["region"], nullptr);
  // The configuration directory becomes a plain file: neither it nor shell.json can be made.
  std::filesystem::remove_all(shell.config_dir());
  // With the directory replaced by a file, both creating it and writing shell.json fail with
  // ENOTDIR. The test expects that system message inside the command's error.
  std::ofstream(shell.config_dir()) << "not a directory";
  Answer answer = shell.call("choose_region", {{"region", "intl"}});
  ASSERT_TRUE(answer.handled && answer.outcome && !answer.outcome->ok());
  EXPECT_THAT(answer.outcome->error(), ::testing::HasSubstr("Not a directory"));
  // The choice is kept in memory even though saving it failed.
  EXPECT_EQ(shell.call("get_shell_config").outcome->value()["region"], "intl");
}

TEST(OpenWorkbench, NavigatesTheMainWindowToTheRegion) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  // Drops the window and tray creation calls recorded by setup, so only calls made by the command
  // remain.
  shell.take_calls();
  EXPECT_TRUE(shell.call("open_workbench").resolved_with(nullptr));
  // The region's URL is accepted with or without a trailing slash.
  EXPECT_THAT(shell.take_calls(),
              ::testing::ElementsAre(::testing::AnyOf("navigate main https://app.example.com",
                                                      "navigate main https://app.example.com/")));
}

TEST(OpenWorkbench, RefusesWithoutASelectedRegion) {
  ShellApp shell;
  // "cn" is not in the region table, so no region is selected and nothing may be recorded.
  shell.write_prefs(R"({"region":"cn"})");
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  EXPECT_TRUE(shell.call("open_workbench").rejected_with("no region selected"));
  EXPECT_TRUE(shell.take_calls().empty());
}

TEST(OpenWorkbench, RefusesWithoutTheMainWindow) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  // A known region is selected here, so the refusal can only come from the erased window.
  shell.erase_window("main");
  shell.take_calls();
  EXPECT_TRUE(shell.call("open_workbench").rejected_with("main window missing"));
  EXPECT_TRUE(shell.take_calls().empty());
}

struct BadgeCase {
  uint32_t count;
  std::string language;
  std::string tooltip;
  std::optional<std::string> title;
  std::optional<int64_t> badge;
};

void PrintTo(const BadgeCase& c, std::ostream* os) {
  *os << c.count << " in " << c.language;
}

class SetBadge : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(SetBadge, ShowsTheCountOnTrayAndLauncher) {
  const BadgeCase& c = GetParam();
  ShellApp shell({.language = c.language});
  ASSERT_TRUE(shell.setup().ok());
  // Setting 5 first shows that a later count replaces it and that 0 clears title and badge.
  // badges() lists every launcher update in order, so the expected list starts with 5.
  ASSERT_TRUE(shell.call("set_badge", {{"count", 5}}).resolved_with(nullptr));
  EXPECT_TRUE(shell.call("set_badge", {{"count", c.count}}).resolved_with(nullptr));
  auto tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, c.tooltip);
  EXPECT_EQ(tray->title, c.title);
  EXPECT_EQ(shell.badges(), (std::vector<std::optional<int64_t>>{5, c.badge}));
}

// The tray title and the tooltip cap at "99+" from 100 up, while the launcher badge keeps the
// exact count, up to the largest u32. A count of 0 leaves only the app name as tooltip. The
// tooltip's wording follows the language.
INSTANTIATE_TEST_SUITE_P(
    Counts, SetBadge,
    ::testing::Values(
        BadgeCase{0, "en_US", "QUILLET", std::nullopt, std::nullopt},
        BadgeCase{1, "en_US", "QUILLET \u00B7 1 unread", "1", 1},
        BadgeCase{99, "en_US", "QUILLET \u00B7 99 unread", "99", 99},
        BadgeCase{100, "en_US", "QUILLET \u00B7 99+ unread", "99+", 100},
        BadgeCase{4294967295u, "en_US", "QUILLET \u00B7 99+ unread", "99+", 4294967295LL},
        BadgeCase{0, "zh_CN", "QUILLET", std::nullopt, std::nullopt},
        BadgeCase{1, "zh_CN", "QUILLET \u00B7 1 \u6761\u672A\u8BFB", "1", 1},
        BadgeCase{150, "zh_CN", "QUILLET \u00B7 99+ \u6761\u672A\u8BFB", "99+", 150}));

TEST(SetBadgeArgs, RejectedCountsChangeNothing) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  // The 7 set here must survive every rejected call below: tooltip, title and a badge history of
  // one entry.
  ASSERT_TRUE(shell.call("set_badge", {{"count", 7}}).resolved_with(nullptr));
  const std::string prefix = "invalid args `count` for command `set_badge`: ";
  // Only a JSON integer in the u32 range passes. 1e2 is refused as floating point though its value
  // is whole, and the key is matched case-sensitively.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"count":-1})", prefix + "invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})", prefix + "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":2.5})", prefix + "invalid type: floating point `2.5`, expected u32"},
      {R"({"count":1e2})", prefix + "invalid type: floating point `100.0`, expected u32"},
      {R"({"count":"3"})", prefix + "invalid type: string \"3\", expected u32"},
      {R"({"count":true})", prefix + "invalid type: boolean `true`, expected u32"},
      {R"({"count":null})", prefix + "invalid type: null, expected u32"},
      {R"({"Count":3})", "command set_badge missing required key count"},
      {R"({})", "command set_badge missing required key count"},
  };
  for (const auto& [args, error] : cases) {
    Answer answer = shell.call_json("set_badge", args);
    EXPECT_TRUE(answer.rejected_with(error))
        << args << " -> "
        << (answer.outcome && !answer.outcome->ok() ? answer.outcome->error() : "(not rejected)");
  }
  EXPECT_EQ(shell.tray()->tooltip, "QUILLET \u00B7 7 unread");
  EXPECT_EQ(shell.tray()->title, "7");
  EXPECT_EQ(shell.badges(), (std::vector<std::optional<int64_t>>{7}));
}

TEST(SetBadgeArgs, AcceptsAndIgnoresOtherKeys) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(shell.call_json("set_badge", R"({"count":3,"extra":"x"})").resolved_with(nullptr));
  EXPECT_EQ(shell.tray()->title, "3");
}

TEST(SetBadgeParts, WithoutTheTrayTheLauncherStillCounts) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  // With no tray the command still resolves, and the launcher still gets the count.
  shell.erase_tray();
  EXPECT_TRUE(shell.call("set_badge", {{"count", 3}}).resolved_with(nullptr));
  EXPECT_EQ(shell.badges(), (std::vector<std::optional<int64_t>>{3}));
}

TEST(SetBadgeParts, WithoutTheMainWindowTheTrayStillCounts) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  shell.erase_window("main");
  EXPECT_TRUE(shell.call("set_badge", {{"count", 3}}).resolved_with(nullptr));
  EXPECT_EQ(shell.tray()->tooltip, "QUILLET \u00B7 3 unread");
  EXPECT_EQ(shell.tray()->title, "3");
  // Without the main window no launcher badge is recorded, yet the command resolves and the tray
  // is updated.
  EXPECT_TRUE(shell.badges().empty());
}

TEST(TakePendingDeepLink, GivesTheLinkOnceThenNull) {
  // A link in the launch arguments becomes the pending link, handed out once and then replaced by
  // null.
  ShellApp shell({.args = {"quillet-desktop", "quillet://open/doc?id=7"}});
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(shell.call("take_pending_deep_link").resolved_with("quillet://open/doc?id=7"));
  EXPECT_TRUE(shell.call("take_pending_deep_link").resolved_with(nullptr));
}

TEST(TakePendingDeepLink, NullWithoutALink) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(shell.call("take_pending_deep_link").resolved_with(nullptr));
}

TEST(DispatchCommand, LeavesOtherNamesUnansweredToTheBridge) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  // Names are matched exactly: a change of case, surrounding spaces, a truncated name or a
  // plugin-style name is left unhandled with no outcome, so the bridge can answer it. None of them
  // may change badges or write prefs.
  for (const std::string name : {"", "unknown", "Set_badge", "set_badge ", " set_badge",
                                 "GET_SHELL_CONFIG", "take_pending_deep_lin", "plugin:os|arch"}) {
    Answer answer = shell.call(name, {{"count", 1}, {"region", "intl"}});
    EXPECT_FALSE(answer.handled) << '"' << name << '"';
    EXPECT_FALSE(answer.outcome) << '"' << name << '"';
  }
  EXPECT_TRUE(shell.badges().empty());
  EXPECT_FALSE(shell.read_prefs());
}

}  // namespace
}  // namespace quillet::shell::testing
