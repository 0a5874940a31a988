// A tray icon's menu, exported over the dbusmenu protocol by libdbusmenu-glib.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tray/tray_options.h"

namespace quillet::platform::tray {

class DbusMenu {
 public:
  // Exports `entries` at `object_path` on the shared session connection. `on_click` receives the
  // id of the entry the user picked; the ticks of check and radio entries have moved by then.
  static Result<std::unique_ptr<DbusMenu>> create(const std::string& object_path,
                                                  const std::vector<MenuEntry>& entries,
                                                  std::function<void(const std::string&)> on_click);
  struct Impl;
  explicit DbusMenu(std::unique_ptr<Impl> impl);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Calls `ready` once the menu answers on the bus: libdbusmenu exports it a moment after
  // creation, and a host that reads the layout before then would find nothing. Never called
  // after the menu is gone.
  void when_exported(std::function<void()> ready);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::platform::tray
