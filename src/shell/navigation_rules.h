// What the main window does with a navigation: load it in place, hand it to the system's default
// handler, or refuse it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillet::shell {

// The scheme under which the embedded pages are served (app://localhost/index.html).
inline constexpr std::string_view kEmbeddedScheme = "app";

enum class NavDecision {
  Allow,           // load in place
  OpenExternally,  // cancel, and give the full URL to the system's default handler
  Deny,            // cancel, and hand it to nobody
};

// The decision for a navigation of the main webview, first matching rule wins:
// 1. schemes "blob", "data", "about" and the embedded-page scheme load in place;
// 2. so does an address on the embedded-page host under that scheme;
// 3. so does an address whose origin is one of `allowed_origins` (an opaque origin never is);
// 4. otherwise "tel", "http", "https" and "mailto" go to the system, anything else nowhere.
// A text without a URL scheme is refused.
NavDecision decide_navigation(std::string_view url, std::span<const std::string> allowed_origins);

// Whether a new-window request for `url` is handed to the system's default handler ("tel",
// "http", "https", "mailto"). No new window is ever created either way.
bool opens_externally_in_new_window(std::string_view url);

}  // namespace quillet::shell
