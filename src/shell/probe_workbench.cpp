#include "shell/lib.h"
#include "shell/probe_connect.h"
#include "shell/regions.h"

namespace quillet::shell {

boost::asio::awaitable<void> probe_workbench(AppHandle app, platform::Responder responder) {
  auto state = app.try_state<ShellState>();
  if (!state) {
    responder.reject("state not managed");
    co_return;
  }
  auto region = resolve_selected_region(*state);
  if (!region) {
    responder.reject("no region selected");
    co_return;
  }
  auto target = probe_target(region->url);
  if (!target) {
    responder.reject(target.error());
    co_return;
  }
  auto [host, port] = *target;
  auto outcome = co_await app.runtime().run_blocking(
      [host = host, port = port] { return probe_connect_blocking(host, port); });
  if (!outcome) {
    responder.reject(outcome.error());
  } else if (!*outcome) {
    responder.reject(outcome->error());
  } else {
    responder.resolve(nullptr);
  }
}

}  // namespace quillet::shell
