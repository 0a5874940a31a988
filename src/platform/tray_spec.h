// The tray icon and its menu as the shell describes them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace quillet::platform {

struct MenuItemSpec {
  enum class Kind { Item, Check, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItemSpec> children;
};

struct MenuEvent {
  std::string id;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::optional<std::string> title;
  std::optional<Image> icon;
  std::vector<MenuItemSpec> menu;
  bool menu_on_left_click = true;
  std::function<void(const MenuEvent&)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

}  // namespace quillet::platform
