// Regions whose URLs differ from the first only by a trailing "/" (the same URL) or by an explicit
// port (another URL).
#include <gtest/gtest.h>

#include "support/page_caller.h"
#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

quillet::testing::PageCaller page(std::string_view url) {
  return quillet::testing::remote_caller(url);
}

// Before set-up the 8443 origin is denied. Afterwards the authority gains "remote-port", and
// origins match by port: 8443 and the plain origin pass, 8444 does not.
TEST(RegionUrls, OnlyTheRegionOnAnotherPortGetsACopy) {
  ShellApp shell;
  auto app = shell.handle();
  EXPECT_FALSE(app.check_access("set_badge", page("https://app.example.com:8443/")));
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(app.context().authority.capabilities(), (Strings{"local", "remote", "remote-port"}));
  EXPECT_TRUE(app.check_access("set_badge", page("https://app.example.com:8443/")));
  EXPECT_TRUE(app.check_access("set_badge", page("https://app.example.com/")));
  EXPECT_FALSE(app.check_access("set_badge", page("https://app.example.com:8444/")));
}

// Trailing slashes are removed from the region table, so "same" shows the same URL as "intl". The
// 8443 origin loads in the main window, and the tray menu's fourth entry is the region item.
TEST(RegionUrls, TheTableListsTrimmedUrls) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_EQ(shell.call("get_shell_config").outcome->value()["regions"].dump(),
            R"([{"id":"intl","url":"https://app.example.com"},)"
            R"({"id":"same","url":"https://app.example.com"},)"
            R"({"id":"port","url":"https://app.example.com:8443"}])");
  auto main = shell.window("main");
  ASSERT_TRUE(main && main->spec.on_navigation);
  EXPECT_TRUE(main->spec.on_navigation("https://app.example.com:8443/x"));
  EXPECT_EQ(shell.tray()->spec.menu.at(3).id, "region");
}

}  // namespace
}  // namespace quillet::shell::testing
