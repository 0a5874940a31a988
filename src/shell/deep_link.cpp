#include "shell/deep_link_rules.h"
#include "shell/lib.h"
#include "shell/shell_state.h"

namespace quillet::shell {

void deep_link_handler(AppHandle& app, const platform::Event& event) {
  auto links = read_deep_link_payload(event.payload);
  if (!links) return;
  auto link = first_accepted(*links);
  if (!link) return;
  // Stored before the page hears of it, so a page that reacts by taking the link finds it.
  if (auto state = app.try_state<ShellState>()) store_pending_deep_link(*state, *link);
  reveal_main_window(app);
  (void)app.emit(kDeepLinkEvent, platform::Json(*link));
}

}  // namespace quillet::shell
