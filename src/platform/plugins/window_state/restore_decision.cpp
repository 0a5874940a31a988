/*
 * Maps whether a state was saved to the two restore steps; only a saved state's visible flag can
 * keep a window hidden.
 */
#include "platform/plugins/window_state/restore_decision.h"

namespace quillet::platform::window_state {

RestoreAction decide_restore(const std::optional<WindowState>& saved) {
  if (!saved) return {.apply_geometry = false, .show_and_focus = true};
  return {.apply_geometry = true, .show_and_focus = saved->visible};
}

}  // namespace quillet::platform::window_state
