// The event bus: pages listen through the bridge, native code through listen(); emit reaches the
// listening pages of every webview first, then the native listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet::platform {

struct Event {
  std::string name;
  uint64_t id = 0;      // the listener's id
  std::string payload;  // JSON text
};

using EventHandler = std::function<void(const Event&)>;

// Event names hold only ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);
Result<void> check_event_name(std::string_view name);

class EventBus {
 public:
  struct PageTarget {
    std::string webview;
    std::vector<uint64_t> handlers;
  };

  uint64_t listen(std::string event, EventHandler handler);

  void listen_page(const std::string& webview, std::string event, uint64_t handler);
  void unlisten_page(const std::string& webview, const std::string& event, uint64_t handler);
  void forget_pages_of(const std::string& webview);
  // Drops every listener (when the application ends); their handlers are freed outside the lock.
  void clear();

  std::vector<PageTarget> page_targets(std::string_view event) const;
  std::vector<std::pair<uint64_t, EventHandler>> native_targets(std::string_view event) const;

 private:
  struct Native {
    std::string event;
    EventHandler handler;
  };
  struct Page {
    std::string webview;
    std::string event;
    uint64_t handler;
  };
  mutable std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Native> native_;
  std::vector<Page> pages_;
};

// The script that hands one emission to the listening handlers of a page.
std::string page_dispatch_script(std::string_view event, const std::vector<uint64_t>& handlers,
                                 std::string_view payload_json);

}  // namespace quillet::platform
