/*
 * Answers the page's reachability check. The state, the selected region and the target are checked
 * first, and the first failure is rejected at once with its text. The blocking connect is then
 * given to the runtime's run_blocking, and the answer is sent from the completion callback.
 */
#include "platform/trace.h"
#include "shell/lib.h"
#include "shell/probe_connect.h"
#include "shell/regions.h"

namespace quillet::shell {

void probe_workbench(AppHandle app, platform::Responder responder) {
  platform::trace_mark("probe task");
  auto state = app.try_state<ShellState>();
  if (!state) return responder.reject("state not managed");
  auto region = resolve_selected_region(*state);
  if (!region) return responder.reject("no region selected");
  auto target = probe_target(region->url);
  if (!target) return responder.reject(target.error());
  // The target is moved into the task, so the task does not depend on anything in this frame. The
  // responder is captured by copy into the completion callback.
  app.runtime().run_blocking(
      [target = std::move(*target)] {
        platform::trace_mark("probe connect");
        auto connected = probe_connect_blocking(target.first, target.second);
        platform::trace_mark("probe connect done");
        return connected;
      },
      [responder](Result<Result<void>> outcome) {
        platform::trace_mark("probe answer");
        // The outer error comes from running the task; the inner one is the probe's own connect or
        // resolve failure.
        if (!outcome) {
          responder.reject(outcome.error());
        } else if (!*outcome) {
          responder.reject(outcome->error());
        } else {
          // A reachable server resolves with null.
          responder.resolve(nullptr);
        }
      });
}

}  // namespace quillet::shell
