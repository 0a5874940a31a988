// The scripts and names of the command bridge. The page script gives every page
// window.desktopBridge; its calls go through the native entry point that the program's
// web-process extension gives each document, which attaches the calling document's origin and
// address and sends the call to the UI process as a user message. Events come back through a
// small script in an isolated world that page scripts can neither see nor alter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::platform {

inline constexpr std::string_view kBridgeWorld = "quillet-bridge";
// The user message of a call. Its parameters are (command, arguments as JSON text, origin,
// address, top frame) as the GVariant type kBridgeMessageType; its reply's is the reply's JSON
// text.
inline constexpr std::string_view kBridgeMessage = "quillet-bridge-call";
inline constexpr char kBridgeMessageType[] = "(ssssb)";
// The global the extension defines in each document and the page script takes away at once:
// __quilletBridgeCall(command, argumentsText, callback(reply, failure)).
inline constexpr std::string_view kBridgeEntryPoint = "__quilletBridgeCall";

// The most a call may carry: its command's name and its arguments' JSON text, in bytes of UTF-8.
// The page script, the extension and the UI process each refuse a larger call before passing it
// on, and before anything in it is read.
inline constexpr std::size_t kMaxCallText = 4 * 1024 * 1024;
inline constexpr std::string_view kCallTooLargeMessage =
    "call too large: a command and its arguments may take at most 4 MiB as JSON text";
// What every call fails with where the extension never gave the document its entry point: the
// program cannot find its extension, so its installation is damaged.
inline constexpr std::string_view kBridgeUnavailableMessage =
    "desktop bridge unavailable: the program's web extension did not load (the installation is "
    "damaged)";
inline constexpr std::string_view kInvalidBridgeMessage = "invalid bridge message";

const std::string& bridge_page_script();
const std::string& bridge_event_script();

}  // namespace quillet::platform
