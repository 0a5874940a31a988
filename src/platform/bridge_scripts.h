// The scripts and names of the command bridge. The page script gives every page
// window.desktopBridge; its calls go through the native entry point that the program's
// web-process extension gives each document, which attaches the calling document's origin and
// address and sends the call to the UI process as a user message. Events come back through a
// small script in an isolated world that page scripts can neither see nor alter.
#pragma once

#include <string>
#include <string_view>

namespace quillet::platform {

inline constexpr std::string_view kBridgeWorld = "quillet-bridge";
// The user message of a call (its parameter and its reply's are JSON texts).
inline constexpr std::string_view kBridgeMessage = "quillet-bridge-call";
// The global the extension defines in each document and the page script takes away at once.
inline constexpr std::string_view kBridgeEntryPoint = "__quilletBridgeCall";

const std::string& bridge_page_script();
const std::string& bridge_event_script();

}  // namespace quillet::platform
