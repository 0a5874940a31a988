// The scripts of the command bridge. The page script gives every page window.desktopBridge; the
// relay runs in an isolated script world that page scripts can neither see nor alter, attaches the
// calling frame's origin and address, and talks to the native message handler.
#pragma once

#include <string>
#include <string_view>

namespace quillet::platform {

inline constexpr std::string_view kBridgeWorld = "quillet-bridge";
inline constexpr std::string_view kBridgeHandler = "quillet";

const std::string& bridge_page_script();
const std::string& bridge_relay_script();

}  // namespace quillet::platform
