/*
 * Tracks whether a StatusNotifier host is registered by watching the watcher's bus name. When the
 * name appears, on_appeared drops any earlier state, subscribes to the owner's host signals and
 * reads IsStatusNotifierHostRegistered asynchronously. Each host signal reads the property again,
 * and on_vanished resets everything to no host. The pending cancellable lets a newer read or a
 * teardown cancel an older read, so the older read's answer is ignored.
 */
#include "platform/tray/host_presence.h"

#include <string>

#include "platform/glib_handles.h"
#include "platform/tray/status_notifier_interface.h"

namespace quillet::platform::tray {

struct HostPresence::Impl {
  guint watch_id = 0;
  guint signal_id = 0;
  platform::GObjectPtr<GDBusConnection> connection;
  std::string owner;                           // the watcher's unique name while it is on the bus
  platform::GObjectPtr<GCancellable> pending;  // the property read under way
  bool present = false;

  ~Impl() {
    // Unwatching first stops further appear and vanish callbacks before the state they use is torn
    // down.
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    forget_watcher();
  }

  void forget_watcher() {
    if (pending) g_cancellable_cancel(pending.get());
    pending.reset();
    if (signal_id != 0) g_dbus_connection_signal_unsubscribe(connection.get(), signal_id);
    signal_id = 0;
    connection.reset();
    owner.clear();
    present = false;
  }

  // Reads IsStatusNotifierHostRegistered again; only the latest answer counts.
  void refresh() {
    // Cancelling the older read makes its on_answer return early, so a slow old answer cannot
    // overwrite a newer one.
    if (pending) g_cancellable_cancel(pending.get());
    pending.reset(g_cancellable_new());
    // The reply must be a single variant, which on_answer unpacks; -1 selects the default timeout.
    g_dbus_connection_call(
        connection.get(), owner.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, pending.get(), &Impl::on_answer, this);
  }

  static void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* raw_error = nullptr;
    platform::GVariantPtr reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    platform::GErrorPtr error(raw_error);
    // A cancelled read may outlive its object: touch nothing.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Impl*>(data);
    self->pending.reset();
    // A read that failed for any reason other than cancellation leaves present true.
    if (!reply) {
      g_debug("tray: cannot read whether a host is registered: %s", error->message);
      self->present = true;
      return;
    }
    platform::GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    platform::GVariantPtr inner(g_variant_get_variant(value.get()));
    // Only an explicit false reports no host; a value that is not a boolean counts as a host.
    self->present = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)
                        ? g_variant_get_boolean(inner.get()) != FALSE
                        : true;
  }

  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* member, GVariant*, gpointer data) {
    if (g_strcmp0(member, "StatusNotifierHostRegistered") == 0 ||
        g_strcmp0(member, "StatusNotifierHostUnregistered") == 0) {
      // One host leaving may leave others: ask rather than count.
      static_cast<Impl*>(data)->refresh();
    }
  }

  static void on_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->forget_watcher();
    // Keeps its own reference to the reported connection, which later reads and the unsubscribe
    // use.
    self->connection.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
    self->owner = owner;
    // Matches only the current owner's unique name on the watcher path, so signals from other
    // senders are ignored.
    self->signal_id = g_dbus_connection_signal_subscribe(
        connection, owner, kWatcherInterface, nullptr, kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_watcher_signal, self, nullptr);
    self->refresh();
  }

  static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<Impl*>(data)->forget_watcher();
  }
};

HostPresence::HostPresence() : impl_(std::make_unique<Impl>()) {
  impl_->watch_id =
      g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                       &Impl::on_appeared, &Impl::on_vanished, impl_.get(), nullptr);
}

HostPresence::~HostPresence() = default;

bool HostPresence::present() const {
  return impl_->present;
}

}  // namespace quillet::platform::tray
