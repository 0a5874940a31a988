/*
 * Accepts a region id only when it is one of the built-in regions, then stores it in the shell
 * state; an unknown id or unmanaged state gives an error and stores nothing.
 */
#include "shell/lib.h"
#include "shell/prefs.h"
#include "shell/regions.h"

namespace quillet::shell {

Result<void> choose_region(AppHandle& app, const std::string& region) {
  auto state = app.try_state<ShellState>();
  if (!state) return make_error("state not managed");
  auto table = builtin_regions();
  bool known =
      std::any_of(table.begin(), table.end(), [&](const Region& r) { return r.id == region; });
  if (!known) return make_error("unknown region: " + region);
  return store_region(*state, region);
}

}  // namespace quillet::shell
