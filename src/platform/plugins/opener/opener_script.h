// The page script that sends link clicks meant for a new window to the system's default
// handler instead of the webview. Injected into every page at document start.
#pragma once

#include <string_view>

namespace quillet::platform::opener {

// The command the script invokes through window.desktopBridge with {url}.
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";

std::string_view opener_script();

}  // namespace quillet::platform::opener
