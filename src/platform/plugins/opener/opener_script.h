// The page script that sends link clicks meant for a new window to the system's default
// handler instead of the webview. Injected into every page at document start.
#pragma once

#include <string_view>

namespace quillet::platform::opener {

std::string_view opener_script();

}  // namespace quillet::platform::opener
