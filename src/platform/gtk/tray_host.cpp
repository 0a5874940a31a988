/*
 * Keeps the tray icons by id as StatusNotifierItems, sends the launcher badge under the program's
 * identifier, and reports whether a tray host shows icons. The constructor starts an asynchronous
 * session-bus connection that on_bus stores in bus_. The destructor cancels that connection,
 * because the callback holds a raw this. create turns a TraySpec into tray options and wraps the
 * spec's callbacks. The setters look items up by id and fail with "tray not found" for an unknown
 * id.
 */
#include "platform/gtk/tray_host.h"

#include "platform/tray/host_presence.h"
#include "platform/tray/launcher_badge.h"
#include "platform/tray/status_notifier_item.h"

namespace quillet::platform::gtk {

TrayHost::TrayHost(std::string identifier)
    : bus_cancel_(g_cancellable_new()),
      identifier_(std::move(identifier)),
      presence_(std::make_unique<tray::HostPresence>()) {
  g_bus_get(G_BUS_TYPE_SESSION, bus_cancel_.get(), &TrayHost::on_bus, this);
}
TrayHost::~TrayHost() {
  g_cancellable_cancel(bus_cancel_.get());
}

void TrayHost::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw_error));
  GErrorPtr error(raw_error);
  // After cancellation the callback returns without touching self; the bus and error handles still
  // release what they hold.
  if (g_error_matches(raw_error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // self is gone
  static_cast<TrayHost*>(self)->bus_ = std::move(bus);
}

Result<void> TrayHost::create(TraySpec spec) {
  tray::TrayOptions options;
  options.id = spec.id;
  options.tooltip = spec.tooltip;
  options.title = spec.title;
  options.icon = std::move(spec.icon);
  options.menu = spec.menu;
  auto on_menu = spec.on_menu_event;
  // The spec's callback is copied into the lambda so it lives after spec; an empty callback makes
  // the event a no-op.
  options.on_menu = [on_menu](const std::string& id) {
    if (on_menu) on_menu(MenuEvent{id});
  };
  // Hosts report a finished primary click as Activate: a left button released over the icon.
  auto on_icon = spec.on_icon_event;
  options.on_activate = [on_icon] {
    if (on_icon) {
      on_icon(TrayIconEvent{TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left,
                            TrayIconEvent::ButtonState::Up});
    }
  };
  auto item = tray::StatusNotifierItem::create(std::move(options));
  // On failure items_ is left as it was.
  if (!item) return Error{item.error()};
  // An id that already exists replaces its old item, destroying it.
  items_[spec.id] = std::move(*item);
  return {};
}

bool TrayHost::has(const std::string& id) const {
  return items_.count(id) > 0;
}

Result<void> TrayHost::set_tooltip(const std::string& id, const std::string& text) {
  auto it = items_.find(id);
  if (it == items_.end()) return make_error("tray not found: " + id);
  it->second->set_tooltip(text);
  return {};
}

Result<void> TrayHost::set_title(const std::string& id, std::optional<std::string> title) {
  auto it = items_.find(id);
  if (it == items_.end()) return make_error("tray not found: " + id);
  it->second->set_title(std::move(title));
  return {};
}

Result<void> TrayHost::set_badge(std::optional<int64_t> count) {
  return tray::send_launcher_badge(identifier_, count);
}

bool TrayHost::host_present() const {
  return presence_->present();
}

}  // namespace quillet::platform::gtk
