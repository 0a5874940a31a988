// Desktop notifications through org.freedesktop.Notifications (libnotify).
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace quillet::platform::notification {

// The application name every notification carries.
inline constexpr const char* kAppName = "QUILLET";

struct NotificationOptions {
  std::string title;
  std::optional<std::string> body;
  // An icon name from the icon theme, or a file path or file:// URI.
  std::optional<std::string> icon;
};

// Shows a notification; fails when no notification server takes it.
Result<void> notify(const NotificationOptions& options);

// Desktop notifications need no permission on this system.
bool is_permission_granted();
// Always "granted".
std::string request_permission();

}  // namespace quillet::platform::notification
