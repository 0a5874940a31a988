// What the window-state service does to a window when it is created, given the state saved for
// its label.
#pragma once

#include <optional>

#include "platform/plugins/window_state/window_state.h"

namespace quillet::platform::window_state {

struct RestoreAction {
  bool apply_geometry =
      false;  // apply the saved size, position, maximised, decorations, full screen
  bool show_and_focus = false;  // show the window and give it the focus

  bool operator==(const RestoreAction&) const = default;
};

// Saved and visible: apply it, then show and focus. Saved and hidden: apply it and leave the
// window as it was created (a hidden start stays hidden). Nothing saved: the caller records the
// window's current state, and the window is shown and focused.
RestoreAction decide_restore(const std::optional<WindowState>& saved);

}  // namespace quillet::platform::window_state
