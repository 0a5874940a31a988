// A call as the web-process extension sends it: the command, the arguments' JSON text and the
// calling document's identity, handed to the platform core as the backend hands it on.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"

namespace quillet::testing {

struct BridgeCall {
  std::string command;
  std::string args = "{}";  // JSON text; empty when the page passed none
  std::string origin;
  std::string url;
  bool top = true;
};

// Hands `call` to `host` as received by the webview of window `window`; gives the reply text once
// the call is answered (empty until then: an answer from another thread comes when the test runs
// the main thread's queue).
inline std::shared_ptr<std::string> send_page_call(platform::BackendHost& host,
                                                   const BridgeCall& call,
                                                   const std::string& window = "main") {
  auto reply = std::make_shared<std::string>();
  host.on_page_call(platform::PageCall{window, window, call.command, call.args, call.origin,
                                       call.url, call.top,
                                       [reply](std::string text) { *reply = std::move(text); }});
  return reply;
}

}  // namespace quillet::testing
