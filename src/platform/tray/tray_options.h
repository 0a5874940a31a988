// What a tray icon is made of: its image, its menu and the callbacks of its clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray_spec.h"

namespace quillet::platform::tray {

// One entry of the tray menu, as the platform describes it.
using MenuEntry = platform::MenuItemSpec;

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::optional<std::string> title;
  std::optional<platform::Image> icon;
  std::vector<MenuEntry> menu;
  // Called with the entry's id when the user picks a menu entry (the ticks of check and radio
  // entries have already moved by then).
  std::function<void(const std::string& id)> on_menu;
  // Called when the host reports a primary click on the icon.
  std::function<void()> on_activate;
};

}  // namespace quillet::platform::tray
