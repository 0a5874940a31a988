/*
 * Takes the pending deep link out of the app's ShellState; gives none when no state is managed.
 */
#include "shell/lib.h"
#include "shell/shell_state.h"

namespace quillet::shell {

std::optional<std::string> take_pending_deep_link(AppHandle& app) {
  auto state = app.try_state<ShellState>();
  if (!state) return std::nullopt;
  return shell::take_pending_deep_link(*state);
}

}  // namespace quillet::shell
