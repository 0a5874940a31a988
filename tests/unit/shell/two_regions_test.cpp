// Two regions at different URLs: a capability copy for the second, the region picker item, and
// commands that depend on the choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/page_caller.h"
#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

// Every caller built here is a remote page, in the "main" window unless a case names another, so
// the table rows only spell out the window when they test a different one.
quillet::testing::PageCaller page(std::string_view url, std::string_view window = "main") {
  return quillet::testing::remote_caller(url, window);
}

// Before setup the second region's origin may not call even set_badge; after setup the capability
// list is exactly the local one, the remote one and "remote-cn", in that order.
TEST(TwoRegions, SetupAddsExactlyTheCopyForTheSecondRegion) {
  ShellApp shell;
  auto app = shell.handle();
  EXPECT_FALSE(app.check_access("set_badge", page("https://cn.example.com/")));
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(app.context().authority.capabilities(), (Strings{"local", "remote", "remote-cn"}));

  struct Case {
    std::string command;
    std::string url;
    std::string window;
    bool allowed;
  };
  // Allowed rows show that path and query don't matter and that the first region's origin keeps
  // its rights. Denied rows show that the copy covers page commands only (not get_shell_config or
  // choose_region), only the "main" window, and only the exact scheme, host and default port:
  // http, port 8443 and a subdomain are all refused.
  const std::vector<Case> cases{
      {"set_badge", "https://cn.example.com/inbox?x=1", "main", true},
      {"take_pending_deep_link", "https://cn.example.com/", "main", true},
      {"plugin:event|listen", "https://cn.example.com/", "main", true},
      {"set_badge", "https://app.example.com/", "main", true},
      {"get_shell_config", "https://cn.example.com/", "main", false},
      {"choose_region", "https://cn.example.com/", "main", false},
      {"set_badge", "https://cn.example.com/", "other", false},
      {"set_badge", "http://cn.example.com/", "main", false},
      {"set_badge", "https://cn.example.com:8443/", "main", false},
      {"set_badge", "https://evil.cn.example.com/", "main", false},
  };
  for (const Case& c : cases) {
    // The message names the command, URL and window, so a failing row can be told apart from the
    // others.
    EXPECT_EQ(app.check_access(c.command, page(c.url, c.window)).has_value(), c.allowed)
        << c.command << " from " << c.url << " in " << c.window;
  }
}

// A call as the page bridge delivers it; gives the reply text.
std::string page_call(ShellApp& shell, const std::string& origin, const std::string& cmd,
                      const Json& args) {
  // The page's origin doubles as its URL with a trailing slash, and the arguments travel as
  // serialized JSON text, as the bridge delivers them.
  return shell.page_call({cmd, args.dump(), origin, origin + "/"});
}

// A refused command comes back as an error reply through the bridge, not as a failure of the call,
// and the badge count shows up as the tray title.
TEST(TwoRegions, TheSecondRegionsPageSetsTheBadgeThroughTheBridge) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(page_call(shell, "https://cn.example.com", "set_badge", {{"count", 2}}),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(shell.tray()->title, "2");
  EXPECT_EQ(page_call(shell, "https://cn.example.com", "get_shell_config", Json::object()),
            R"({"ok":false,"error":"Command get_shell_config not allowed by ACL"})");
}

// With fresh prefs both region and default_region are null, so open_workbench is refused until
// choose_region has stored a choice in the prefs.
TEST(TwoRegions, NothingIsSelectedUntilTheUserChooses) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  const std::string regions = R"({"regions":[{"id":"intl","url":"https://app.example.com"},)"
                              R"({"id":"cn","url":"https://cn.example.com"}],)";
  EXPECT_EQ(shell.call("get_shell_config").outcome->value().dump(),
            regions + R"("region":null,"default_region":null,"version":"1.0.0","zh":false})");
  EXPECT_TRUE(shell.call("open_workbench").rejected_with("no region selected"));

  EXPECT_TRUE(shell.call("choose_region", {{"region", "cn"}}).resolved_with(nullptr));
  EXPECT_EQ(shell.read_prefs(), R"({"region":"cn"})");
  EXPECT_EQ(shell.call("get_shell_config").outcome->value().dump(),
            regions + R"("region":"cn","default_region":null,"version":"1.0.0","zh":false})");
  // Clears the recorded platform calls, so the next check sees only what open_workbench did.
  shell.take_calls();
  EXPECT_TRUE(shell.call("open_workbench").resolved_with(nullptr));
  // Either form of the cn URL is accepted, with or without the trailing slash.
  EXPECT_THAT(shell.take_calls(),
              ::testing::ElementsAre(::testing::AnyOf("navigate main https://cn.example.com",
                                                      "navigate main https://cn.example.com/")));
  // Region ids are matched case-sensitively: "CN" is refused, and the stored choice stays "cn".
  EXPECT_TRUE(shell.call("choose_region", {{"region", "CN"}}).rejected_with("unknown region: CN"));
  EXPECT_EQ(shell.read_prefs(), R"({"region":"cn"})");
}

// Before the user has chosen, the page shows the picker: no server is contacted.
TEST(TwoRegions, SetupPreconnectsOnlyToAChosenRegion) {
  // A fresh shell has no preconnect URL; one whose prefs already name "cn" preconnects to that
  // region's URL without a trailing slash.
  ShellApp fresh;
  ASSERT_TRUE(fresh.setup().ok());
  EXPECT_EQ(fresh.window("main")->spec.preconnect_url, std::nullopt);
  ShellApp chosen;
  chosen.write_prefs(R"({"region":"cn"})");
  ASSERT_TRUE(chosen.setup().ok());
  EXPECT_EQ(chosen.window("main")->spec.preconnect_url, "https://cn.example.com");
}

TEST(TwoRegions, BothOriginsLoadInTheMainWindow) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  auto main = shell.window("main");
  // The main window must have a navigation filter; it allows both regions' origins and refuses
  // another scheme on the same host.
  ASSERT_TRUE(main && main->spec.on_navigation);
  EXPECT_TRUE(main->spec.on_navigation("https://cn.example.com/inbox"));
  EXPECT_TRUE(main->spec.on_navigation("https://app.example.com/"));
  EXPECT_FALSE(main->spec.on_navigation("ftp://cn.example.com/"));
}

struct RegionItemCase {
  std::string language;
  std::string text;
};

// Prints only the language, so gtest names each instantiation readably in failure output.
void PrintTo(const RegionItemCase& c, std::ostream* os) {
  *os << c.language;
}

class TwoRegionsMenu : public ::testing::TestWithParam<RegionItemCase> {};

TEST_P(TwoRegionsMenu, TheRegionItemStandsBeforeTheSeparator) {
  ShellApp shell({.language = GetParam().language});
  ASSERT_TRUE(shell.setup().ok());
  auto tray = shell.tray();
  ASSERT_TRUE(tray);
  const auto& menu = tray->spec.menu;
  // The tray menu has six entries. The region item sits at index 3 and is enabled, with the
  // separator right after it and quit last; index 1 is not checked.
  ASSERT_EQ(menu.size(), 6u);
  Strings ids;
  for (const auto& m : menu) ids.push_back(m.id);
  EXPECT_EQ(ids[0], "show");
  EXPECT_EQ(ids[2], "autostart");
  EXPECT_EQ(menu[3].id, "region");
  EXPECT_EQ(menu[3].kind, platform::MenuItemSpec::Kind::Item);
  EXPECT_EQ(menu[3].text, GetParam().text);
  EXPECT_TRUE(menu[3].enabled);
  EXPECT_EQ(menu[4].kind, platform::MenuItemSpec::Kind::Separator);
  EXPECT_EQ(ids[5], "quit");
}

// One English and one Chinese locale, each paired with the item text it must yield.
INSTANTIATE_TEST_SUITE_P(Languages, TwoRegionsMenu,
                         ::testing::Values(RegionItemCase{"en_US", "Switch region\u2026"},
                                           RegionItemCase{"zh_CN",
                                                          "\u5207\u6362\u533A\u57DF\u2026"}));

}  // namespace
}  // namespace quillet::shell::testing
