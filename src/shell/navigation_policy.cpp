/*
 * Adapts decide_navigation to the webview's callbacks. A true result loads the URL in place. URLs
 * with an external scheme go to the system opener while the in-place navigation is cancelled. The
 * app handle is unused.
 */
#include "platform/plugins/opener/opener_plugin.h"
#include "shell/lib.h"
#include "shell/navigation_rules.h"

namespace quillet::shell {

bool navigation_policy(const AppHandle&, const std::string& url,
                       const std::vector<std::string>& allowed_origins) {
  switch (decide_navigation(url, allowed_origins)) {
    case NavDecision::Allow:
      return true;
    // The opener's result is ignored; the navigation is cancelled whether or not the opening
    // worked.
    case NavDecision::OpenExternally:
      (void)platform::OpenerPlugin::open_url(url);
      return false;
    case NavDecision::Deny:
      break;
  }
  return false;
}

// A new window is never created. Only URLs with an external scheme are opened.
void new_window_policy(const AppHandle&, const std::string& url) {
  if (opens_externally_in_new_window(url)) (void)platform::OpenerPlugin::open_url(url);
}

}  // namespace quillet::shell
