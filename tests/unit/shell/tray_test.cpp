// The tray icon and its menu with the one region of the default table.
#include <gtest/gtest.h>

#include "platform/plugins/autostart/autostart.h"
#include "support/shell_app.h"

namespace quillet::shell::testing {
namespace {

using platform::MenuItemSpec;
using platform::TrayIconEvent;
using Strings = std::vector<std::string>;
using Kind = MenuItemSpec::Kind;

// One line per entry: kind, id, text, tick ([x] or [ ] for a check, (*) or ( ) for a radio
// entry); submenu entries indented under their parent.
void describe(const std::vector<MenuItemSpec>& menu, const std::string& indent, Strings& out) {
  // Walks the menu depth-first, so each submenu's children are listed right after it and indented
  // two more spaces per level.
  for (const MenuItemSpec& m : menu) {
    // Any kind that is not listed here is described as a separator.
    const char* kind = m.kind == Kind::Item      ? "item"
                       : m.kind == Kind::Check   ? "check"
                       : m.kind == Kind::Radio   ? "radio"
                       : m.kind == Kind::Submenu ? "submenu"
                                                 : "separator";
    std::string line = indent + kind;
    // Submenu and separator lines carry no id, and separators no text either; a submenu line
    // reads, for example, submenu "Status".
    if (m.kind != Kind::Submenu && m.kind != Kind::Separator) line += " " + m.id;
    if (m.kind != Kind::Separator) line += " \"" + m.text + "\"";
    if (m.kind == Kind::Check) line += m.checked ? " [x]" : " [ ]";
    if (m.kind == Kind::Radio) line += m.checked ? " (*)" : " ( )";
    // A disabled entry of any kind gets a trailing " disabled".
    if (!m.enabled) line += " disabled";
    out.push_back(line);
    describe(m.children, indent + "  ", out);
  }
}

// Describes the whole menu from the top level, with no indent.
Strings describe(const std::vector<MenuItemSpec>& menu) {
  Strings out;
  describe(menu, "", out);
  return out;
}

struct MenuCase {
  std::string language;
  Strings menu;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.language;
}

class TrayMenu : public ::testing::TestWithParam<MenuCase> {};

// describe yields seven lines because the two radio entries sit under Status, but the menu itself
// has five top-level entries, which the size check counts.
TEST_P(TrayMenu, HoldsFiveEntriesInTheSystemLanguage) {
  ShellApp shell({.language = GetParam().language});
  ASSERT_TRUE(shell.setup().ok());
  auto tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(describe(tray->spec.menu), GetParam().menu);
  EXPECT_EQ(tray->spec.menu.size(), 5u);
}

// Ids are the same in both languages and only the text follows the system language; "Online"
// starts selected, and "Launch at login" is unticked when there is no autostart entry.
INSTANTIATE_TEST_SUITE_P(
    Languages, TrayMenu,
    ::testing::Values(
        MenuCase{"en_US",
                 {"item show \"Show QUILLET\"", "submenu \"Status\"",
                  "  radio status_online \"Online\" (*)", "  radio status_away \"Away\" ( )",
                  "check autostart \"Launch at login\" [ ]", "separator", "item quit \"Quit\""}},
        MenuCase{"zh_CN",
                 {"item show \"显示 QUILLET\"", "submenu \"状态\"",
                  "  radio status_online \"在线\" (*)", "  radio status_away \"暂离（忙碌）\" ( )",
                  "check autostart \"开机自动启动\" [ ]", "separator", "item quit \"退出\""}}));

// The tray gets the id "main-tray", the product name as tooltip, and no title, and its icon
// matches the context's default window icon in size and in every RGBA byte.
TEST(Tray, StartsWithTheProductNameAndTheDefaultIcon) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  auto tray = shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->spec.id, "main-tray");
  EXPECT_EQ(tray->tooltip, "QUILLET");
  EXPECT_EQ(tray->title, std::nullopt);
  // A left click does not open the menu; a left-button release reveals the window instead, as the
  // icon event test checks.
  EXPECT_FALSE(tray->spec.menu_on_left_click);
  const auto& expected = shell.handle().context().default_window_icon;
  ASSERT_TRUE(expected && tray->spec.icon);
  EXPECT_EQ(tray->spec.icon->width, expected->width);
  EXPECT_EQ(tray->spec.icon->height, expected->height);
  EXPECT_EQ(tray->spec.icon->rgba, expected->rgba);
  // main_tray finds the tray again through the handle, by the same id.
  ASSERT_TRUE(main_tray(shell.handle()));
  EXPECT_EQ(main_tray(shell.handle())->id(), "main-tray");
}

// Each status click emits one event, with no repeats suppressed; the away item sends "busy", and
// payloads are compared as JSON text, hence the quotes.
TEST(TrayStatus, EachStatusItemEmitsItsPayloadOnce) {
  ShellApp shell;
  auto heard = shell.listen(std::string(kTrayStatusEvent));
  ASSERT_TRUE(shell.setup().ok());
  EXPECT_TRUE(heard->snapshot().empty());  // nothing at start-up
  shell.menu_event("status_away");
  shell.menu_event("status_online");
  shell.menu_event("status_away");
  EXPECT_EQ(heard->snapshot(), (Strings{"\"busy\"", "\"online\"", "\"busy\""}));
}

// Menu ids are matched exactly, so different case, a trailing space or newline, a prefix, or an
// empty id do nothing.
TEST(TrayMenuEvent, OtherIdsDoNothing) {
  ShellApp shell;
  auto heard = shell.listen(std::string(kTrayStatusEvent));
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  for (const std::string id :
       {"", "Show", "show ", "status", "Status", "status_Away", "QUIT", "quit\n", "regions"}) {
    shell.menu_event(id);
  }
  // Pending work runs first, so an action that was only posted would still show up in the checks
  // below.
  shell.backend().run_pending();
  EXPECT_TRUE(shell.take_calls().empty());
  EXPECT_TRUE(heard->snapshot().empty());
  EXPECT_FALSE(shell.record().quit);
}

// Starting with --autostart leaves the window hidden, so Show has something to reveal.
TEST(TrayMenuEvent, ShowRevealsTheMainWindow) {
  ShellApp shell({.args = {"quillet-desktop", "--autostart"}});
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  shell.menu_event("show");
  EXPECT_EQ(shell.take_calls(), kReveal);
  EXPECT_TRUE(shell.window("main")->visible);
}

// The region item loads the picker page in the main window and only then reveals it, so the window
// is shown on the new page.
TEST(TrayMenuEvent, RegionOpensThePickerThenReveals) {
  ShellApp shell({.args = {"quillet-desktop", "--autostart"}});
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  shell.menu_event("region");
  Strings expected{"navigate main app://localhost/index.html?pick=1"};
  expected.insert(expected.end(), kReveal.begin(), kReveal.end());
  EXPECT_EQ(shell.take_calls(), expected);
  EXPECT_EQ(shell.window("main")->url, "app://localhost/index.html?pick=1");
}

// With the main window gone, the region item records nothing: no navigation and no reveal.
TEST(TrayMenuEvent, RegionWithoutTheMainWindowDoesNothing) {
  ShellApp shell;
  ASSERT_TRUE(shell.setup().ok());
  shell.erase_window("main");
  shell.take_calls();
  shell.menu_event("region");
  EXPECT_TRUE(shell.take_calls().empty());
}

// Only a Click with the left button released reveals the window; a press, other buttons, a double
// click and pointer enter, move or leave do nothing.
TEST(TrayIconEvent, OnlyALeftButtonReleaseReveals) {
  using E = TrayIconEvent;
  const std::vector<std::pair<E, bool>> cases{
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Up}, true},
      {{E::Kind::Click, E::Button::Left, E::ButtonState::Down}, false},
      {{E::Kind::Click, E::Button::Right, E::ButtonState::Up}, false},
      {{E::Kind::Click, E::Button::Right, E::ButtonState::Down}, false},
      {{E::Kind::Click, E::Button::Middle, E::ButtonState::Up}, false},
      {{E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Enter, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Move, E::Button::Left, E::ButtonState::Up}, false},
      {{E::Kind::Leave, E::Button::Left, E::ButtonState::Up}, false},
  };
  ShellApp shell({.args = {"quillet-desktop", "--autostart"}});
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  // Calls are collected after each event, so a reveal is tied to the case that caused it.
  for (size_t i = 0; i < cases.size(); ++i) {
    shell.icon_event(cases[i].first);
    EXPECT_EQ(shell.take_calls(), cases[i].second ? kReveal : Strings{}) << "case " << i;
  }
}

// An autostart entry created before set-up makes the item start ticked; each click then flips the
// entry, which is read back after every click.
TEST(TrayAutostart, TickFollowsTheEntryAndEachClickFlipsIt) {
  ShellApp shell({.autostart_service = true});
  const std::string identifier(shell.handle().identifier());
  ASSERT_TRUE(platform::autostart::enable(identifier, *platform::autostart::running_executable(),
                                          {.name = "QUILLET", .comment = "QUILLET agent"})
                  .ok());
  ASSERT_TRUE(shell.setup().ok());
  ASSERT_TRUE(shell.tray());
  // Index 4 is the autostart line, after the show item, the Status submenu and its two radio
  // lines.
  EXPECT_EQ(describe(shell.tray()->spec.menu).at(4), "check autostart \"Launch at login\" [x]");

  shell.menu_event("autostart");
  auto enabled = platform::autostart::is_enabled(identifier);
  ASSERT_TRUE(enabled.ok());
  EXPECT_FALSE(*enabled);
  shell.menu_event("autostart");
  enabled = platform::autostart::is_enabled(identifier);
  ASSERT_TRUE(enabled.ok());
  EXPECT_TRUE(*enabled);
}

// Without an autostart entry the item starts unticked.
TEST(TrayAutostart, UntickedWithoutAnEntry) {
  ShellApp shell({.autostart_service = true});
  ASSERT_TRUE(shell.setup().ok());
  ASSERT_TRUE(shell.tray());
  EXPECT_EQ(describe(shell.tray()->spec.menu).at(4), "check autostart \"Launch at login\" [ ]");
}

}  // namespace
}  // namespace quillet::shell::testing
