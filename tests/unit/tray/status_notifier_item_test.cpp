/*
 * Exercises StatusNotifierItem against a scripted Python peer on the private bus. The peer can own
 * the watcher name, read the item's properties and menu layout, click entries by label and report
 * signals, all as JSON events. Each test builds an item from a fixed icon and menu and waits for
 * the peer to report the registration. It then checks what the peer observes and what reaches the
 * item's callbacks through the fixture's click list and activation count.
 */
#include "platform/tray/status_notifier_item.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "peer_process.h"

namespace quillet::platform::tray {
namespace {

using nlohmann::json;
using quillet::testing::PeerProcess;
using quillet::testing::run_until;

platform::Image test_icon() {
  // 32×32 pixels at 4 bytes each gives 4096 bytes.
  platform::Image image{std::vector<uint8_t>(32 * 32 * 4), 32, 32};
  for (size_t i = 0; i < image.rgba.size(); ++i)
    image.rgba[i] = static_cast<uint8_t>(i * 7 + i / 4);
  return image;
}

// The icon's pixels as the protocol should carry them, worked out pixel by pixel.
std::string expected_argb_hex(const platform::Image& image) {
  std::string hex;
  char byte[3];
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    // Alpha at offset 3 comes first, then red, green and blue. Pixel 0 (0,7,14,21) becomes
    // "1500070e".
    for (size_t channel : {3, 0, 1, 2}) {
      // The 3-byte buffer holds two hex digits and the terminator.
      std::snprintf(byte, sizeof byte, "%02x", image.rgba[i + channel]);
      hex += byte;
    }
  }
  return hex;
}

MenuEntry entry(MenuEntry::Kind kind, std::string id, std::string text) {
  MenuEntry e;
  e.kind = kind;
  e.id = std::move(id);
  e.text = std::move(text);
  return e;
}

MenuEntry radio(std::string id, std::string text, bool checked) {
  MenuEntry e = entry(MenuEntry::Kind::Radio, std::move(id), std::move(text));
  e.checked = checked;
  return e;
}

// The Status submenu holds two radio groups, parted by a separator.
std::vector<MenuEntry> test_menu() {
  using Kind = MenuEntry::Kind;
  // A submenu carries no id of its own, only children.
  MenuEntry status = entry(Kind::Submenu, "", "Status");
  // The separator splits the radio items into two groups; ticks() reads indices 0, 1, 3 and 4 and
  // skips it.
  status.children = {radio("status_online", "Online", true), radio("status_away", "Away", false),
                     entry(Kind::Separator, "", ""), radio("loud", "Loud", true),
                     radio("quiet", "Quiet", false)};
  MenuEntry autostart = entry(Kind::Check, "autostart", "Launch at login");
  autostart.checked = true;
  // Holds a single underscore that the layout test expects doubled; the item is also disabled.
  MenuEntry region = entry(Kind::Item, "region", "Switch_region");
  region.enabled = false;
  return {entry(Kind::Item, "show", "Show QUILLET"),
          status,
          autostart,
          region,
          entry(Kind::Separator, "", ""),
          entry(Kind::Item, "quit", "Quit")};
}

// Drains what is already due on the main context, without waiting.
void drain_main_context() {
  // A non-blocking iteration returns FALSE once nothing more was dispatched.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class StatusNotifierItemTest : public ::testing::Test {
 protected:
  void start_peer(bool own_watcher) {
    std::string error;
    // With --own-watcher the peer owns the watcher name at start and reports "watcher-owned" after
    // "ready".
    ASSERT_TRUE(peer_.start(
        QUILLET_SNI_PEER,
        own_watcher ? std::vector<std::string>{"--own-watcher"} : std::vector<std::string>{},
        &error))
        << error;
    ASSERT_TRUE(peer_.wait_for("ready"));
    if (own_watcher) {
      ASSERT_TRUE(peer_.wait_for("watcher-owned"));
    }
  }

  TrayOptions options(std::string id = "main-tray") {
    TrayOptions options;
    options.id = std::move(id);
    options.tooltip = "QUILLET";
    options.icon = test_icon();
    options.menu = test_menu();
    // Both callbacks capture the fixture, which outlives every item created inside a test body.
    options.on_menu = [this](const std::string& id) { clicks_.push_back(id); };
    options.on_activate = [this] { ++activations_; };
    return options;
  }

  std::unique_ptr<StatusNotifierItem> create_item(TrayOptions options) {
    auto item = StatusNotifierItem::create(std::move(options));
    EXPECT_TRUE(item) << item.error();
    return item ? std::move(*item) : nullptr;
  }

  json wait_for_signal(const std::string& name) {
    for (;;) {
      // Signal events with other names are consumed and dropped. A null json comes back once the
      // peer ends or the wait times out.
      auto signal = peer_.wait_for("signal");
      if (!signal) return json();
      if ((*signal)["name"] == name) return *signal;
    }
  }

  // value_or turns a missing reply into null, so the checks fail instead of dereferencing an empty
  // optional.
  json props() { return peer_.request({{"cmd", "props"}}, "props").value_or(json()); }
  json layout() { return peer_.request({{"cmd", "layout"}}, "layout").value_or(json())["layout"]; }

  // The ticks of Online, Away, Loud, Quiet and Launch at login, as the host reads them: "1" for
  // a ticked entry, "0" for one without a tick.
  std::string ticks() {
    const json root = layout();
    // Top-level child 1 is the Status submenu and child 2 is Launch at login.
    const json& status = root["children"][1]["children"];
    std::string out;
    for (const json* node :
         {&status[0], &status[1], &status[3], &status[4], &root["children"][2]}) {
      // An entry without a toggle-state reads as unticked.
      out += (*node)["props"].value("toggle-state", 0) == 1 ? '1' : '0';
    }
    return out;
  }

  PeerProcess peer_;
  std::vector<std::string> clicks_;
  int activations_ = 0;
};

TEST_F(StatusNotifierItemTest, RegistersWithTheWatcherAndExposesItsProperties) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  auto registered = peer_.wait_for("registered");
  ASSERT_TRUE(registered);
  // The registered service is the item's own bus name.
  EXPECT_EQ((*registered)["service"], item->bus_name());
  // rfind at position 0 tests for a prefix, here the fixed name, the process id and a dash.
  EXPECT_EQ(
      item->bus_name().rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0),
      0u);
  EXPECT_EQ(item->id(), "main-tray");

  const json p = props();
  const json& values = p["values"];
  EXPECT_EQ(values["Id"], "main-tray");
  EXPECT_EQ(values["Category"], "ApplicationStatus");
  EXPECT_EQ(values["Status"], "Active");
  // The tooltip struct is icon name, pixmaps, title and description; only the title is filled.
  EXPECT_EQ(values["ToolTip"], json::parse(R"(["", [], "QUILLET", ""])"));
  EXPECT_EQ(values["XAyatanaLabel"], "");
  EXPECT_EQ(values["ItemIsMenu"], false);
  EXPECT_EQ(values["Menu"], item->menu_path());
  ASSERT_EQ(values["IconPixmap"].size(), 1u);
  // Each pixmap is width, height, then the ARGB bytes as hex.
  EXPECT_EQ(values["IconPixmap"][0][0], 32);
  EXPECT_EQ(values["IconPixmap"][0][1], 32);
  EXPECT_EQ(values["IconPixmap"][0][2], expected_argb_hex(test_icon()));
  const json& types = p["types"];
  EXPECT_EQ(types["ToolTip"], "(sa(iiay)ss)");
  EXPECT_EQ(types["IconPixmap"], "a(iiay)");
  EXPECT_EQ(types["Menu"], "o");
  EXPECT_EQ(types["ItemIsMenu"], "b");
  EXPECT_EQ(types["WindowId"], "i");
}

TEST_F(StatusNotifierItemTest, MenuLayoutMirrorsTheEntries) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));

  const json root = layout();
  const json& top = root["children"];
  ASSERT_EQ(top.size(), 6u) << root.dump();
  EXPECT_EQ(top[0]["props"]["label"], "Show QUILLET");
  EXPECT_EQ(top[1]["props"]["label"], "Status");
  EXPECT_EQ(top[1]["props"]["children-display"], "submenu");
  const json& status = top[1]["children"];
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[0]["props"]["label"], "Online");
  EXPECT_EQ(status[0]["props"]["toggle-type"], "radio");
  EXPECT_EQ(status[0]["props"]["toggle-state"], 1);
  EXPECT_EQ(status[1]["props"]["label"], "Away");
  EXPECT_EQ(status[1]["props"]["toggle-type"], "radio");
  EXPECT_EQ(status[1]["props"]["toggle-state"], 0);
  EXPECT_EQ(status[2]["props"]["type"], "separator");
  EXPECT_EQ(status[3]["props"]["toggle-type"], "radio");
  EXPECT_EQ(status[3]["props"]["toggle-state"], 1);
  EXPECT_EQ(status[4]["props"]["toggle-state"], 0);
  EXPECT_EQ(top[2]["props"]["label"], "Launch at login");
  EXPECT_EQ(top[2]["props"]["toggle-type"], "checkmark");
  EXPECT_EQ(top[2]["props"]["toggle-state"], 1);
  // An underscore in a text is a plain underscore, not an access key.
  EXPECT_EQ(top[3]["props"]["label"], "Switch__region");
  EXPECT_EQ(top[3]["props"]["enabled"], false);
  EXPECT_EQ(top[4]["props"]["type"], "separator");
  EXPECT_EQ(top[5]["props"]["label"], "Quit");
  // A plain item carries no toggle-type at all.
  EXPECT_FALSE(top[5]["props"].contains("toggle-type"));
}

// A check item flips its tick; a radio item takes the tick of its group (Online and Away; Loud
// and Quiet) and leaves the other group alone; a plain item moves no tick.
TEST_F(StatusNotifierItemTest, ClicksReachTheCallbackAndMoveTheTicks) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));
  // Initial state: Online ticked, Away not, Loud ticked, Quiet not, Launch at login ticked.
  EXPECT_EQ(ticks(), "10101");

  struct Case {
    const char* label;
    const char* id;
    const char* ticks_after;
  };
  // Traced: Away moves the first group from 10 to 01 (01101). Clicking Away again changes nothing,
  // and Quiet moves only the second group (01011). Each autostart click flips the last digit.
  const Case cases[] = {{"Show QUILLET", "show", "10101"},
                        {"Away", "status_away", "01101"},
                        {"Away", "status_away", "01101"},
                        {"Quiet", "quiet", "01011"},
                        {"Online", "status_online", "10011"},
                        {"Launch at login", "autostart", "10010"},
                        {"Launch at login", "autostart", "10011"},
                        {"Launch at login", "autostart", "10010"},
                        {"Loud", "loud", "10100"},
                        {"Quit", "quit", "10100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    clicks_.clear();
    auto clicked = peer_.request({{"cmd", "click"}, {"label", c.label}}, "clicked");
    // A null id would mean the peer found no entry with that label.
    ASSERT_TRUE(clicked && !(*clicked)["id"].is_null());
    // The callback is dispatched through the main context, so it has to be spun before the list
    // fills.
    ASSERT_TRUE(run_until([&] { return !clicks_.empty(); }));
    EXPECT_EQ(clicks_, std::vector<std::string>{c.id});
    EXPECT_EQ(ticks(), c.ticks_after);
  }
}

TEST_F(StatusNotifierItemTest, ActivateCallsTheActivateCallback) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));
  // Activate is sent with screen coordinates.
  ASSERT_TRUE(peer_.request({{"cmd", "activate"}, {"x", 10}, {"y", 20}}, "activated"));
  ASSERT_TRUE(run_until([&] { return activations_ == 1; }));
  // Activation must not go through the menu callback.
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(StatusNotifierItemTest, WatcherThatAppearsLaterGetsTheRegistration) {
  ASSERT_NO_FATAL_FAILURE(start_peer(false));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  // Let the item learn that no watcher is there before one appears.
  GError* error = nullptr;
  // A synchronous round trip through the daemon, then draining the main context, serves as the
  // wait for the item's handling of the missing watcher.
  GVariant* reply = g_dbus_connection_call_sync(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), "org.freedesktop.DBus",
      "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);
  drain_main_context();

  // The watcher name appears only now, after the item is already on the bus.
  peer_.send({{"cmd", "own_watcher"}});
  auto registered = peer_.wait_for("registered");
  ASSERT_TRUE(registered);
  EXPECT_EQ((*registered)["service"], item->bus_name());
  EXPECT_EQ(props()["values"]["Id"], "main-tray");
}

TEST_F(StatusNotifierItemTest, RegistersAgainWithEachNewWatcher) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));

  // Quitting the first peer releases the watcher name.
  peer_.send({{"cmd", "quit"}});
  ASSERT_FALSE(peer_.wait_for("never-sent"));  // returns once the peer has ended
  PeerProcess second;
  std::string start_error;
  // A second peer owns the watcher name afresh, and the existing item must register with it
  // unprompted.
  ASSERT_TRUE(second.start(QUILLET_SNI_PEER, {"--own-watcher"}, &start_error)) << start_error;
  auto registered = second.wait_for("registered");
  ASSERT_TRUE(registered);
  EXPECT_EQ((*registered)["service"], item->bus_name());
}

TEST_F(StatusNotifierItemTest, TooltipAndTitleChangesAreSignalled) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options());
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));

  // The non-ASCII UTF-8 character checks that the text passes through byte for byte.
  item->set_tooltip("QUILLET \xC2\xB7 3 unread");
  EXPECT_EQ(wait_for_signal("NewToolTip")["path"], item->object_path());
  EXPECT_EQ(props()["values"]["ToolTip"][2], "QUILLET \xC2\xB7 3 unread");

  item->set_title("3");
  // XAyatanaNewLabel carries the label and a second, empty string.
  EXPECT_EQ(wait_for_signal("XAyatanaNewLabel")["args"], json::parse(R"(["3", ""])"));
  EXPECT_EQ(props()["values"]["XAyatanaLabel"], "3");

  // Clearing the title sends an empty label rather than no signal.
  item->set_title(std::nullopt);
  EXPECT_EQ(wait_for_signal("XAyatanaNewLabel")["args"], json::parse(R"(["", ""])"));
  EXPECT_EQ(props()["values"]["XAyatanaLabel"], "");
}

TEST_F(StatusNotifierItemTest, TitleGivenAtStartIsTheLabel) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto opts = options();
  opts.title = "7";
  // Without an icon, IconPixmap is an empty array rather than missing.
  opts.icon.reset();
  auto item = create_item(std::move(opts));
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));
  const json values = props()["values"];
  EXPECT_EQ(values["XAyatanaLabel"], "7");
  EXPECT_EQ(values["IconPixmap"], json::array());
}

TEST_F(StatusNotifierItemTest, SecondItemOfTheProcessRegistersByObjectPath) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto first = create_item(options("first"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(peer_.wait_for("registered"));
  auto second = create_item(options("second"));
  ASSERT_TRUE(second);
  // The next "registered" event belongs to the second item.
  auto registered = peer_.wait_for("registered");
  ASSERT_TRUE(registered);
  EXPECT_NE(second->bus_name(), first->bus_name());
  // The second item registers with its object path instead of its bus name, so the two paths must
  // differ.
  EXPECT_EQ((*registered)["service"], second->object_path());
  EXPECT_NE(second->object_path(), first->object_path());
  // props() and layout() read the second item, the one registered last.
  EXPECT_EQ(props()["values"]["Id"], "second");
  EXPECT_EQ(layout()["children"].size(), 6u);
}

TEST_F(StatusNotifierItemTest, DestroyedItemLeavesTheBusAndItsSlotIsReused) {
  ASSERT_NO_FATAL_FAILURE(start_peer(true));
  auto item = create_item(options("old"));
  ASSERT_TRUE(item);
  ASSERT_TRUE(peer_.wait_for("registered"));
  const std::string name = item->bus_name();

  bool gone = false;
  // Only the vanished callback is given; it sets `gone` once the name leaves the bus.
  const guint watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
      &gone, nullptr);
  // Destroying the item must release its bus name.
  item.reset();
  EXPECT_TRUE(run_until([&] { return gone; }));
  g_bus_unwatch_name(watch);

  auto again = create_item(options("new"));
  ASSERT_TRUE(again);
  // The freed name is handed to the next item.
  EXPECT_EQ(again->bus_name(), name);
  ASSERT_TRUE(peer_.wait_for("registered"));
  EXPECT_EQ(props()["values"]["Id"], "new");
  EXPECT_EQ(layout()["children"].size(), 6u);
}

TEST_F(StatusNotifierItemTest, IconOfTheWrongSizeIsRefused) {
  auto opts = options();
  // 10 bytes instead of the 4096 that 32×32×4 needs; the error is expected to name 4096.
  opts.icon->rgba.resize(10);
  auto item = StatusNotifierItem::create(std::move(opts));
  ASSERT_FALSE(item);
  EXPECT_NE(item.error().find("4096"), std::string::npos) << item.error();
}

}  // namespace
}  // namespace quillet::platform::tray
