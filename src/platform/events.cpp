/*
 * Holds the event bus's two listener stores and the event-name check. Native listeners get ids
 * from one counter and live in an id-ordered map. Page listeners are (webview, event, handler)
 * entries in a vector, keyed by a handler id the page chose. One mutex guards both stores. The
 * target lookups copy matching entries out under the lock, so a caller can run handlers or send
 * page scripts without holding it. page_dispatch_script wraps one emission as a script for a page.
 */
#include "platform/events.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quillet::platform {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Bytes are tested one by one, so any non-ASCII byte (every byte of a UTF-8 letter such as "é")
  // fails. "doc:saved" passes; "doc saved" fails on the space.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<void> check_event_name(std::string_view name) {
  if (valid_event_name(name)) return {};
  return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

uint64_t EventBus::listen(std::string event, EventHandler handler) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are only ever incremented, so a removed id is never handed out again.
  uint64_t id = next_id_++;
  native_.emplace(id, Native{std::move(event), std::move(handler)});
  return id;
}

void EventBus::listen_page(const std::string& webview, std::string event, uint64_t handler) {
  std::lock_guard lock(mutex_);
  // Duplicates are kept. Listening twice with the same triple stores two entries, so page_targets
  // lists the handler twice, and one unlisten_page removes both.
  pages_.push_back(Page{webview, std::move(event), handler});
}

void EventBus::unlisten_page(const std::string& webview, const std::string& event,
                             uint64_t handler) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const Page& p) {
    return p.webview == webview && p.event == event && p.handler == handler;
  });
}

void EventBus::forget_pages_of(const std::string& webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const Page& p) { return p.webview == webview; });
}

void EventBus::clear() {
  // The handlers are swapped into this local map so that their destructors run at the end of the
  // function, after the lock is released.
  std::map<uint64_t, Native> native;
  {
    std::lock_guard lock(mutex_);
    native.swap(native_);
    pages_.clear();
  }
}

std::vector<EventBus::PageTarget> EventBus::page_targets(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<PageTarget> out;
  for (const Page& p : pages_) {
    if (p.event != event) continue;
    // Groups handlers by webview in first-seen order. Entries A:1, B:2, A:3 for one event give
    // [A:{1,3}, B:{2}].
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const PageTarget& t) { return t.webview == p.webview; });
    if (it == out.end()) it = out.insert(out.end(), PageTarget{p.webview, {}});
    it->handlers.push_back(p.handler);
  }
  return out;
}

std::vector<std::pair<uint64_t, EventHandler>> EventBus::native_targets(
    std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<uint64_t, EventHandler>> out;
  for (const auto& [id, n] : native_) {
    // Each handler is copied out, so a listener removed after this call can still be called
    // through the copy.
    if (n.event == event) out.emplace_back(id, n.handler);
  }
  return out;
}

std::string page_dispatch_script(std::string_view event, const std::vector<uint64_t>& handlers,
                                 std::string_view payload_json) {
  // The payload goes in as a JSON string, not a parsed value, so the page receives the text. A
  // missing relay makes the call do nothing.
  nlohmann::json message = {{"event", event}, {"handlers", handlers}, {"payload", payload_json}};
  // dump() escapes everything that could end the literal; the event script parses it again.
  return "window.__quilletRelay && window.__quilletRelay.emit(" +
         nlohmann::json(message.dump()).dump() + ");";
}

}  // namespace quillet::platform
