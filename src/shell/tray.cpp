/*
 * Builds the main tray menu from texts chosen by is_zh: Show, a status submenu of two radio items,
 * a launch-at-login check item, a region item when the table has two or more regions, then a
 * separator and Quit. Menu and icon callbacks hold the app weakly and forward to
 * on_tray_menu_event and on_tray_icon_event. These dispatch by item id to reveal, exit, the region
 * picker, the autostart toggle or a status event.
 */
#include "platform/page_service.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "shell/language.h"
#include "shell/lib.h"
#include "shell/regions.h"
#include "shell/tray_texts.h"

#include <boost/url/parse.hpp>

namespace quillet::shell {

using platform::MenuItemSpec;

namespace {

MenuItemSpec item(std::string_view id, std::string_view text) {
  MenuItemSpec m;
  m.id = std::string(id);
  m.text = std::string(text);
  return m;
}

// The check item of launch at login, ticked as given.
MenuItemSpec autostart_menu_item(std::string_view text, bool checked) {
  MenuItemSpec m = item("autostart", text);
  m.kind = MenuItemSpec::Kind::Check;
  m.checked = checked;
  return m;
}

// A status item: Online and Away form one radio group, so the menu shows the status last picked.
MenuItemSpec status_menu_item(std::string_view id, std::string_view text, bool current) {
  MenuItemSpec m = item(id, text);
  m.kind = MenuItemSpec::Kind::Radio;
  m.checked = current;
  return m;
}

bool autostart_enabled(const AppHandle& app) {
  auto* service = app.plugin<platform::AutostartPlugin>();
  if (!service) return false;
  // A missing plugin and a failed query both read as off.
  auto enabled = service->is_enabled();
  return enabled && *enabled;
}

void open_region_picker(AppHandle& app) {
  auto window = app.window(std::string(kMainWindow));
  // The picker is reached by loading the local page with pick=1. Nothing happens when the main
  // window is gone or the text does not parse as an absolute URI.
  std::string text = std::string(platform::kLocalPageUrl) + "?pick=1";
  auto url = boost::urls::parse_absolute_uri(text);
  if (!window || !url) return;
  (void)window->navigate(std::string(url->buffer()));
  reveal_main_window(app);
}

void toggle_autostart(AppHandle& app) {
  auto* service = app.plugin<platform::AutostartPlugin>();
  if (!service) return;
  auto enabled = service->is_enabled();
  // A failed query counts as disabled, so the click tries to enable.
  if (enabled && *enabled) {
    (void)service->disable();
  } else {
    (void)service->enable();
  }
}

}  // namespace

Result<void> build_tray(AppHandle& app) {
  const TrayTexts& t = tray_texts(is_zh());
  // The submenu's empty id matches no branch of on_tray_menu_event.
  MenuItemSpec status = item("", t.status);
  status.kind = MenuItemSpec::Kind::Submenu;
  // The workbench starts online.
  status.children = {status_menu_item("status_online", t.online, true),
                     status_menu_item("status_away", t.away, false)};
  MenuItemSpec separator;
  separator.kind = MenuItemSpec::Kind::Separator;

  platform::TraySpec spec;
  spec.id = std::string(kMainTray);
  spec.tooltip = "QUILLET";
  spec.menu = {item("show", t.show), status,
               autostart_menu_item(t.autostart, autostart_enabled(app))};
  // builtin_regions rebuilds the table here; with fewer than two regions there is no region item.
  if (builtin_regions().size() >= 2) spec.menu.push_back(item("region", t.region));
  spec.menu.push_back(separator);
  spec.menu.push_back(item("quit", t.quit));
  spec.icon = app.context().default_window_icon;
  spec.menu_on_left_click = false;
  // The tray belongs to the application: its callbacks hold it weakly.
  spec.on_menu_event = [weak = app.weak()](const platform::MenuEvent& e) {
    if (auto app = weak.lock()) on_tray_menu_event(*app, e);
  };
  spec.on_icon_event = [weak = app.weak()](const platform::TrayIconEvent& e) {
    if (auto app = weak.lock()) on_tray_icon_event(*app, e);
  };
  return app.create_tray(std::move(spec));
}

// Ids that match no branch are ignored. The Away item emits the status "busy", and Online emits
// "online".
void on_tray_menu_event(AppHandle& app, const platform::MenuEvent& event) {
  const std::string& id = event.id;
  if (id == "show") {
    reveal_main_window(app);
  } else if (id == "quit") {
    app.exit(0);
  } else if (id == "region") {
    open_region_picker(app);
  } else if (id == "autostart") {
    toggle_autostart(app);
  } else if (id == "status_away") {
    (void)emit_tray_status(app, "busy");
  } else if (id == "status_online") {
    (void)emit_tray_status(app, "online");
  }
}

void on_tray_icon_event(AppHandle& app, const platform::TrayIconEvent& event) {
  using E = platform::TrayIconEvent;
  // Only the release of a left click reveals the window; the menu is set not to open on left
  // click.
  if (event.kind == E::Kind::Click && event.button == E::Button::Left &&
      event.state == E::ButtonState::Up) {
    reveal_main_window(app);
  }
}

Result<void> emit_tray_status(AppHandle& app, const std::string& status) {
  return app.emit(kTrayStatusEvent, platform::Json(status));
}

std::optional<platform::Tray> main_tray(const AppHandle& app) {
  return app.tray_by_id(std::string(kMainTray));
}

}  // namespace quillet::shell
