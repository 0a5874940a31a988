// The tray icon and its menu as the shell describes them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"

namespace quillet::platform {

// A menu entry. A check entry's tick flips when the user picks it. Radio entries that stand next
// to each other in one menu form a group: picking one ticks it and unticks the others of its
// group. The platform moves the ticks itself, before it reports the pick.
struct MenuItemSpec {
  enum class Kind { Item, Check, Radio, Submenu, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;  // the tick of a check or radio entry at start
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
