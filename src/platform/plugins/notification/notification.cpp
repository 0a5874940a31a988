/*
 * Shows desktop notifications through libnotify, initialising it on first use with the fixed
 * application name; both permission functions report a fixed granted state.
 */
#include "platform/plugins/notification/notification.h"

#include <libnotify/notify.h>

#include "platform/glib_handles.h"

namespace quillet::platform::notification {

Result<void> notify(const NotificationOptions& options) {
  // libnotify keeps the application name process-wide; it is the same for every caller here.
  if (!notify_is_initted() && !notify_init(kAppName)) {
    return make_error("cannot start desktop notifications");
  }
  platform::GObjectPtr<NotifyNotification> notification(
      notify_notification_new(options.title.c_str(), options.body ? options.body->c_str() : nullptr,
                              options.icon ? options.icon->c_str() : nullptr));
  // A null object from notify_notification_new is reported as an error instead of being shown.
  if (!notification) return make_error("cannot create the notification");
  GError* raw_error = nullptr;
  if (!notify_notification_show(notification.get(), &raw_error)) {
    platform::GErrorPtr error(raw_error);
    // The GErrorPtr frees raw_error only when the scope ends, after its message has been copied
    // into the result; a failure that sets no error falls back to a fixed text.
    return make_error(std::string("cannot show the notification: ") +
                      (raw_error != nullptr ? raw_error->message : "unknown error"));
  }
  return {};
}

bool is_permission_granted() {
  return true;
}

std::string request_permission() {
  return "granted";
}

}  // namespace quillet::platform::notification
