/*
 * Sends the Unity launcher badge as a one-off signal on the session bus. It builds the entry's URI
 * and an object path from the identifier, emits Update with the count and its visibility, then
 * flushes the connection so the message leaves before the reference is dropped.
 */
#include "platform/tray/launcher_badge.h"

#include "base/ascii.h"
#include "platform/glib_handles.h"

namespace quillet::platform::tray {

namespace {

// Any object path will do for the signal; one per application keeps them apart on the bus.
std::string launcher_object_path(std::string_view identifier) {
  std::string path = "/com/canonical/unity/launcherentry/";
  // Every byte that is not an ASCII letter or digit becomes '_', so "org.ex-app" gives
  // .../launcherentry/org_ex_app.
  for (char c : identifier) path += is_ascii_alnum(c) ? c : '_';
  // An empty identifier would end the path in '/', which D-Bus object paths do not allow.
  if (identifier.empty()) path += "_";
  return path;
}

}  // namespace

std::string launcher_app_uri(std::string_view identifier) {
  return "application://" + std::string(identifier) + ".desktop";
}

Result<void> send_launcher_badge(std::string_view identifier, std::optional<int64_t> count) {
  GError* raw_error = nullptr;
  platform::GObjectPtr<GDBusConnection> connection(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  platform::GErrorPtr bus_error(raw_error);
  if (!connection) {
    return make_error(std::string("cannot connect to the session bus: ") + raw_error->message);
  }
  // Only 0 and a missing count hide the badge; any other value, negative ones included, is sent as
  // visible.
  const bool visible = count.has_value() && *count != 0;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // A hidden badge sends count 0.
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(visible ? *count : 0));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(visible));
  const std::string uri = launcher_app_uri(identifier);
  const std::string path = launcher_object_path(identifier);
  raw_error = nullptr;
  // A null destination broadcasts the signal to every listener on the bus.
  const gboolean sent = g_dbus_connection_emit_signal(
      connection.get(), nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", uri.c_str(), &properties), &raw_error);
  platform::GErrorPtr emit_error(raw_error);
  if (!sent)
    return make_error(std::string("cannot send the launcher badge: ") + raw_error->message);
  // This may be the last reference to the connection: make sure the signal has left first.
  raw_error = nullptr;
  const gboolean flushed = g_dbus_connection_flush_sync(connection.get(), nullptr, &raw_error);
  platform::GErrorPtr flush_error(raw_error);
  if (!flushed) {
    return make_error(std::string("cannot send the launcher badge: ") + raw_error->message);
  }
  return {};
}

}  // namespace quillet::platform::tray
