/*
 * Exports one tray icon on the session bus under the StatusNotifierItem protocol. create()
 * converts the icon to ARGB, claims the first free per-process bus name and derives the item and
 * menu object paths from that slot. It then builds the DbusMenu and registers the item interface
 * with a vtable that answers property reads from the Impl. Only after the menu is exported does it
 * watch the watcher's name, registering with each watcher that appears. Setters change Impl state
 * and emit change signals so hosts read the properties again.
 */
#include "platform/tray/status_notifier_item.h"

#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/glib_handles.h"
#include "platform/tray/argb_pixmap.h"
#include "platform/tray/dbus_menu.h"
#include "platform/tray/status_notifier_interface.h"

namespace quillet::platform::tray {

namespace {

// Replies of org.freedesktop.DBus.RequestName.
constexpr guint32 kNameFlagDoNotQueue = 4;
// RequestName replies: 1 means this connection now owns the name, 3 that another connection holds
// it, 4 that this connection held it already.
constexpr guint32 kNamePrimaryOwner = 1;
constexpr guint32 kNameExists = 3;
constexpr guint32 kNameAlreadyOwner = 4;
// Bus names tried per process before giving up.
constexpr int kMaxSlots = 64;

// A null error gives a fixed text rather than a null message.
std::string error_text(const GError* error) {
  return error != nullptr ? error->message : "unknown error";
}

// Asks the bus for `name`: the reply code, or an error.
Result<guint32> request_name(GDBusConnection* connection, const std::string& name) {
  GError* raw_error = nullptr;
  // Synchronous, so create() blocks until the bus answers each candidate name.
  platform::GVariantPtr reply(g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), kNameFlagDoNotQueue),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error));
  platform::GErrorPtr error(raw_error);
  if (!reply) return make_error("cannot own the bus name " + name + ": " + error_text(raw_error));
  guint32 code = 0;
  g_variant_get(reply.get(), "(u)", &code);
  return code;
}

GVariant* pixmaps_variant(const std::vector<uint8_t>& argb, int width, int height) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // An empty buffer yields an empty a(iiay) list rather than a zero-sized entry.
  if (!argb.empty()) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(uint8_t));
    g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

struct StatusNotifierItem::Impl {
  platform::GObjectPtr<GDBusConnection> connection;
  platform::GDBusNodeInfoPtr node_info;
  std::string id;
  std::string tooltip;
  std::string label;
  std::vector<uint8_t> argb;
  int icon_width = 0;
  int icon_height = 0;
  std::function<void()> on_activate;
  std::string bus_name;
  std::string object_path;
  std::string menu_path;
  // What the watcher is given: the bus name when the item sits at /StatusNotifierItem,
  // otherwise its object path.
  std::string registration;
  guint object_id = 0;
  guint watch_id = 0;
  std::unique_ptr<DbusMenu> menu;

  // Undoes create() in reverse: it stops watching for watchers, unexports the item, drops the menu
  // and then releases the bus name.
  ~Impl() {
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (object_id != 0) g_dbus_connection_unregister_object(connection.get(), object_id);
    menu.reset();
    if (!bus_name.empty()) {
      // Asynchronous and without a callback, so nothing waits for the reply or touches the Impl
      // when the reply comes.
      g_dbus_connection_call(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName",
                             g_variant_new("(s)", bus_name.c_str()), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
  }

  void emit(const char* signal, GVariant* parameters = nullptr) {
    GError* raw_error = nullptr;
    g_dbus_connection_emit_signal(connection.get(), nullptr, object_path.c_str(), kItemInterface,
                                  signal, parameters, &raw_error);
    platform::GErrorPtr error(raw_error);
    // A failed emission is only logged; the setter carries on.
    if (error) g_debug("tray: cannot emit %s: %s", signal, error->message);
  }

  GVariant* property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(id.c_str());
    // Title shares the tooltip text, which is why set_tooltip emits NewTitle as well.
    if (name == "Title") return g_variant_new_string(tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps_variant(argb, icon_width, icon_height);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
      return pixmaps_variant({}, 0, 0);
    }
    if (name == "ToolTip") {
      // Only the third field, the tooltip's title, carries text; the icon name, pixmaps and
      // description are empty.
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps_variant({}, 0, 0), tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(menu_path.c_str());
    if (name == "XAyatanaLabel") return g_variant_new_string(label.c_str());
    // IconName, IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName,
    // XAyatanaLabelGuide: not used by this item.
    return g_variant_new_string("");
  }
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<StatusNotifierItem::Impl*>(data);
  // Every method gets an empty reply first, so the caller is answered even when the callback
  // destroys the item; only Activate does anything more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "Activate") == 0) {
    // The callback may destroy the item: call a copy.
    auto callback = item->on_activate;
    if (callback) callback();
  }
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer data) {
  // Every name gets a non-null variant, so a property read never fails.
  return static_cast<StatusNotifierItem::Impl*>(data)->property(property);
}

constexpr GDBusInterfaceVTable kItemVTable = {on_method_call, on_get_property, nullptr, {}};

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw_error = nullptr;
  platform::GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
  platform::GErrorPtr error(raw_error);
  if (error) g_debug("tray: the status notifier watcher refused the item: %s", error->message);
}

void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                         gpointer data) {
  auto* item = static_cast<StatusNotifierItem::Impl*>(data);
  // Runs on each appearance of the watcher's name, so a watcher that comes back gets the item
  // again.
  g_dbus_connection_call(connection, owner, kWatcherPath, kWatcherInterface,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->registration.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_registered, nullptr);
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(TrayOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->id = std::move(options.id);
  impl->tooltip = std::move(options.tooltip);
  // A missing title becomes an empty label.
  impl->label = options.title.value_or("");
  impl->on_activate = std::move(options.on_activate);
  // Without an icon, argb stays empty and IconPixmap is an empty list.
  if (options.icon) {
    auto argb = to_argb32_network_order(*options.icon);
    if (!argb) return make_error(argb.error());
    impl->argb = std::move(*argb);
    impl->icon_width = static_cast<int>(options.icon->width);
    impl->icon_height = static_cast<int>(options.icon->height);
  }

  GError* raw_error = nullptr;
  impl->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  platform::GErrorPtr bus_error(raw_error);
  if (!impl->connection) {
    return make_error("cannot connect to the session bus: " + error_text(raw_error));
  }

  raw_error = nullptr;
  impl->node_info.reset(g_dbus_node_info_new_for_xml(kStatusNotifierItemXml, &raw_error));
  platform::GErrorPtr xml_error(raw_error);
  if (!impl->node_info) return make_error("bad tray interface data: " + error_text(raw_error));

  // One name per item: the first free slot of this process.
  int slot = 0;
  // Tries org.kde.StatusNotifierItem-<pid>-1 up to -64 and stops at the first name granted. If a
  // second item in process 1234 finds -1 held, it gets ...-1234-2.
  for (int candidate = 1; candidate <= kMaxSlots && slot == 0; ++candidate) {
    const std::string name =
        "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(candidate);
    auto code = request_name(impl->connection.get(), name);
    // A failed call ends create() instead of trying further names.
    if (!code) return make_error(code.error());
    if (*code == kNamePrimaryOwner) {
      slot = candidate;
      impl->bus_name = name;
    } else if (*code != kNameExists && *code != kNameAlreadyOwner) {
      return make_error("cannot own the bus name " + name);
    }
  }
  if (slot == 0) return make_error("no free StatusNotifierItem bus name for this process");

  // Slot 1 uses the protocol's default paths, and other slots add their number: slot 3 gives
  // /StatusNotifierItem/3 and /MenuBar/3.
  impl->object_path =
      slot == 1 ? "/StatusNotifierItem" : "/StatusNotifierItem/" + std::to_string(slot);
  impl->menu_path = slot == 1 ? "/MenuBar" : "/MenuBar/" + std::to_string(slot);
  impl->registration = slot == 1 ? impl->bus_name : impl->object_path;

  // On a failure from here on, the early return lets the Impl's destructor release the bus name
  // already held.
  auto menu = DbusMenu::create(impl->menu_path, options.menu, std::move(options.on_menu));
  if (!menu) return make_error(menu.error());
  impl->menu = std::move(*menu);

  raw_error = nullptr;
  // impl.get() stays valid as user data: the Impl moves into the item by pointer, and its
  // destructor unregisters the object before freeing anything.
  impl->object_id = g_dbus_connection_register_object(
      impl->connection.get(), impl->object_path.c_str(), impl->node_info->interfaces[0],
      &kItemVTable, impl.get(), nullptr, &raw_error);
  platform::GErrorPtr register_error(raw_error);
  if (impl->object_id == 0) {
    return make_error("cannot export the tray icon at " + impl->object_path + ": " +
                      error_text(raw_error));
  }

  // Watchers hear of the item only once its menu can be read.
  Impl* raw = impl.get();
  // raw stays valid here because the menu belongs to the Impl and never calls this after the menu
  // is gone.
  impl->menu->when_exported([raw] {
    // Only an appeared handler is given: a vanished watcher needs nothing, and one that returns
    // triggers a new registration.
    raw->watch_id = g_bus_watch_name_on_connection(raw->connection.get(), kWatcherName,
                                                   G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   on_watcher_appeared, nullptr, raw, nullptr);
  });
  return std::make_unique<StatusNotifierItem>(std::move(impl));
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StatusNotifierItem::~StatusNotifierItem() = default;

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  impl_->tooltip = std::move(tooltip);
  impl_->emit("NewToolTip");
  impl_->emit("NewTitle");
}

void StatusNotifierItem::set_title(std::optional<std::string> title) {
  impl_->label = title.value_or("");
  // The label signal carries the new label and an empty guide, which matches the empty
  // XAyatanaLabelGuide property.
  impl_->emit("XAyatanaNewLabel", g_variant_new("(ss)", impl_->label.c_str(), ""));
}

const std::string& StatusNotifierItem::id() const {
  return impl_->id;
}
const std::string& StatusNotifierItem::bus_name() const {
  return impl_->bus_name;
}
const std::string& StatusNotifierItem::object_path() const {
  return impl_->object_path;
}
const std::string& StatusNotifierItem::menu_path() const {
  return impl_->menu_path;
}

}  // namespace quillet::platform::tray
