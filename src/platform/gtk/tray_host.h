// The tray icons and the launcher badge of the GTK backend, over the freedesktop protocols.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gio/gio.h>

#include "base/result.h"
#include "platform/glib_handles.h"
#include "platform/tray_spec.h"

namespace quillet::platform::tray {
class HostPresence;
class StatusNotifierItem;
}  // namespace quillet::platform::tray

namespace quillet::platform::gtk {

class TrayHost {
 public:
  explicit TrayHost(std::string identifier);
  ~TrayHost();

  Result<void> create(TraySpec spec);
  bool has(const std::string& id) const;
  Result<void> set_tooltip(const std::string& id, const std::string& text);
  Result<void> set_title(const std::string& id, std::optional<std::string> title);
  Result<void> set_badge(std::optional<int64_t> count);
  // Whether a tray host shows the icons now.
  bool host_present() const;

 private:
  // The session bus, connected in the background from the start so that the tray's set-up later
  // finds the connection made (GIO shares one per process; its errors surface there).
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  GObjectPtr<GCancellable> bus_cancel_;
  GObjectPtr<GDBusConnection> bus_;

  std::string identifier_;
  std::map<std::string, std::unique_ptr<tray::StatusNotifierItem>> items_;
  std::unique_ptr<tray::HostPresence> presence_;
};

}  // namespace quillet::platform::gtk
