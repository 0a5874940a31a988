/*
 * Builds a libdbusmenu item tree from MenuEntry values, keeps the ticks of check and radio items
 * in step on each click, and forwards the clicked entry's id to one callback. create() connects to
 * the session bus, builds the tree under a root item and hands that root to a server at the object
 * path. The server exports it later, so when_exported() polls with a GLib timeout until a probe
 * registration at the path is refused. Bindings and radio groups live in the Impl, so the pointers
 * given to GLib as handler data last as long as the menu does.
 */
#include "platform/tray/dbus_menu.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <utility>

#include "platform/glib_handles.h"

namespace quillet::platform::tray {

namespace {

// The items of one radio group, in menu order. The menu's root holds them.
using RadioGroup = std::vector<DbusmenuMenuitem*>;

// One menu entry that reports clicks.
struct ItemBinding {
  // The callback is read through the owner when a click comes, so the binding keeps no copy of it.
  DbusMenu::Impl* owner = nullptr;
  DbusmenuMenuitem* item = nullptr;
  std::string id;
  MenuEntry::Kind kind = MenuEntry::Kind::Item;
  // Points into DbusMenu::Impl::radio_groups; null for check and plain items.
  const RadioGroup* radio_group = nullptr;  // a radio entry's group
  // Used by the Impl's destructor to disconnect the handler before the binding is freed.
  gulong handler = 0;
};

// dbusmenu reads "_" as the mark of an access key; a plain underscore is written twice.
std::string escape_label(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // "a_b" becomes "a__b" and shows as written, with no access key.
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace

struct DbusMenu::Impl {
  std::string path;
  platform::GObjectPtr<GDBusConnection> connection;
  // The GLib timeout source of when_exported(); 0 while no poll runs.
  guint export_poll = 0;
  int export_polls_left = 0;
  std::function<void()> on_exported;
  platform::GObjectPtr<DbusmenuServer> server;
  platform::GObjectPtr<DbusmenuMenuitem> root;
  // Boxed so each binding's address, given to GLib as handler data, survives the vector growing;
  // radio groups are boxed for the same reason.
  std::vector<std::unique_ptr<ItemBinding>> bindings;
  std::vector<std::unique_ptr<RadioGroup>> radio_groups;
  std::function<void(const std::string&)> on_click;

  ~Impl() {
    if (export_poll != 0) g_source_remove(export_poll);
    // Handlers are disconnected while root still holds the items, before the bindings they point
    // to are freed with the members.
    for (auto& binding : bindings) g_signal_handler_disconnect(binding->item, binding->handler);
  }
};

namespace {

// Whether libdbusmenu has exported its interface at `path`: GDBus refuses a second object of
// the same interface at one path, and a probe that gets in is taken out again at once.
bool menu_is_exported(GDBusConnection* connection, const std::string& path) {
  // The probe names the interface only, with no methods, properties or signals; a ref_count of -1
  // marks the info as static.
  static const GDBusInterfaceVTable kNoCalls = {};
  GDBusInterfaceInfo probe = {
      -1, const_cast<gchar*>("com.canonical.dbusmenu"), nullptr, nullptr, nullptr, nullptr};
  GError* raw_error = nullptr;
  const guint id = g_dbus_connection_register_object(connection, path.c_str(), &probe, &kNoCalls,
                                                     nullptr, nullptr, &raw_error);
  platform::GErrorPtr error(raw_error);
  // The registration went through, so nothing held the interface at the path yet; it is undone at
  // once so the server can take the path.
  if (id != 0) {
    g_dbus_connection_unregister_object(connection, id);
    return false;
  }
  // Any other registration failure also counts as not exported.
  return g_error_matches(raw_error, G_IO_ERROR, G_IO_ERROR_EXISTS);
}

// Checks every few milliseconds, for at most two seconds; after that the item goes ahead anyway.
constexpr guint kExportPollMs = 5;
// 5 ms * 400 polls = 2000 ms at most.
constexpr int kExportPolls = 400;

gboolean poll_export(gpointer data) {
  auto* menu = static_cast<DbusMenu::Impl*>(data);
  // The count drops only on a failed check: after 400 failures export_polls_left reaches 0, the
  // poll stops and on_exported runs anyway.
  if (!menu_is_exported(menu->connection.get(), menu->path) && --menu->export_polls_left > 0) {
    return G_SOURCE_CONTINUE;
  }
  // Cleared before the callback, so neither the destructor nor when_exported() removes a source
  // that GLib drops on G_SOURCE_REMOVE.
  menu->export_poll = 0;
  // Taken out of the Impl before it runs: nothing in the Impl is touched after it, and a
  // when_exported() called from inside it is not overwritten.
  auto ready = std::move(menu->on_exported);
  if (ready) ready();
  return G_SOURCE_REMOVE;
}

void set_tick(DbusmenuMenuitem* item, bool ticked) {
  dbusmenu_menuitem_property_set_int(
      item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
      ticked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

// The server moves no tick itself: a check item flips, a radio item takes its group's tick.
void on_item_activated(DbusmenuMenuitem* item, guint /*timestamp*/, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  if (binding->kind == MenuEntry::Kind::Check) {
    // The item's own property holds the state, so the new value is the opposite of whatever it
    // holds now.
    const int state = dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE);
    set_tick(item, state != DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
  } else if (binding->kind == MenuEntry::Kind::Radio) {
    // Only the clicked member ends up ticked; every other member of its group is cleared.
    for (DbusmenuMenuitem* member : *binding->radio_group) set_tick(member, member == item);
  }
  // The callback may tear the whole menu down: keep what it needs out of the binding first.
  auto callback = binding->owner->on_click;
  const std::string id = binding->id;
  if (callback) callback(id);
}

void append_entries(DbusMenu::Impl& menu, DbusmenuMenuitem* parent,
                    const std::vector<MenuEntry>& entries) {
  // Consecutive radio entries at one level share a group, and any other entry ends it. Radio,
  // radio, separator, radio makes two groups.
  RadioGroup* radio_group = nullptr;  // the group that a radio entry here would join
  for (const MenuEntry& entry : entries) {
    if (entry.kind != MenuEntry::Kind::Radio) {
      radio_group = nullptr;
    } else if (!radio_group) {
      radio_group = menu.radio_groups.emplace_back(std::make_unique<RadioGroup>()).get();
    }
    // This reference is dropped at the end of the iteration, after child_append has given the
    // parent its own.
    platform::GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
    DbusmenuMenuitem* raw = item.get();
    if (entry.kind == MenuEntry::Kind::Separator) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_LABEL,
                                     escape_label(entry.text).c_str());
      dbusmenu_menuitem_property_set_bool(raw, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    }
    if (entry.kind == MenuEntry::Kind::Check || entry.kind == MenuEntry::Kind::Radio) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     entry.kind == MenuEntry::Kind::Check
                                         ? DBUSMENU_MENUITEM_TOGGLE_CHECK
                                         : DBUSMENU_MENUITEM_TOGGLE_RADIO);
      // Radio ticks start as given; a group is set to a single tick only when one of its members
      // is clicked.
      set_tick(raw, entry.checked);
    }
    if (entry.kind == MenuEntry::Kind::Radio) radio_group->push_back(raw);
    if (entry.kind == MenuEntry::Kind::Submenu) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      // Children go under this item and form their own radio groups, because radio_group is local
      // to each call.
      append_entries(menu, raw, entry.children);
    }
    const bool clickable = entry.kind == MenuEntry::Kind::Item ||
                           entry.kind == MenuEntry::Kind::Check ||
                           entry.kind == MenuEntry::Kind::Radio;
    // Entries without an id get no handler, so clicks on them neither move ticks nor reach
    // on_click.
    if (clickable && !entry.id.empty()) {
      auto binding = std::make_unique<ItemBinding>();
      binding->owner = &menu;
      binding->item = raw;
      binding->id = entry.id;
      binding->kind = entry.kind;
      binding->radio_group = radio_group;
      binding->handler = g_signal_connect(raw, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                          G_CALLBACK(on_item_activated), binding.get());
      menu.bindings.push_back(std::move(binding));
    }
    dbusmenu_menuitem_child_append(parent, raw);  // the parent takes its own reference
  }
}

}  // namespace

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(
    const std::string& object_path, const std::vector<MenuEntry>& entries,
    std::function<void(const std::string&)> on_click) {
  // A malformed D-Bus object path is rejected before anything is built.
  if (!g_variant_is_object_path(object_path.c_str())) {
    return make_error("invalid menu object path: " + object_path);
  }
  auto impl = std::make_unique<Impl>();
  impl->path = object_path;
  GError* raw_error = nullptr;
  impl->connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  platform::GErrorPtr bus_error(raw_error);
  if (!impl->connection) {
    return make_error(std::string("cannot connect to the session bus: ") + raw_error->message);
  }
  impl->on_click = std::move(on_click);
  impl->root.reset(dbusmenu_menuitem_new());
  if (!impl->root) return make_error("cannot create the menu's root item");
  // The tree is complete before the server sees the root. The bindings point into *impl, and that
  // address stays the same when the unique_ptr moves into DbusMenu.
  append_entries(*impl, impl->root.get(), entries);
  impl->server.reset(dbusmenu_server_new(object_path.c_str()));
  if (!impl->server) return make_error("cannot create the menu server at " + object_path);
  dbusmenu_server_set_root(impl->server.get(), impl->root.get());
  return std::make_unique<DbusMenu>(std::move(impl));
}

DbusMenu::DbusMenu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DbusMenu::~DbusMenu() = default;

void DbusMenu::when_exported(std::function<void()> ready) {
  // A new call ends any earlier poll, so a callback that was still waiting is not called by that
  // poll.
  if (impl_->export_poll != 0) g_source_remove(impl_->export_poll);
  impl_->export_poll = 0;
  if (menu_is_exported(impl_->connection.get(), impl_->path)) {
    if (ready) ready();
    return;
  }
  impl_->on_exported = std::move(ready);
  impl_->export_polls_left = kExportPolls;
  // The Impl's destructor removes this source, so the poll never runs on a freed Impl.
  impl_->export_poll = g_timeout_add(kExportPollMs, poll_export, impl_.get());
}

}  // namespace quillet::platform::tray
