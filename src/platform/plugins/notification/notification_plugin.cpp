/*
 * Serves the page commands of the notification service. The two permission queries answer with
 * fixed values. notify reads an options object from the call, copies its string fields into
 * NotificationOptions and shows it. Each known command is answered with resolve or reject and
 * returns true; any other name returns false unanswered.
 */
#include "platform/plugins/notification/notification_plugin.h"

#include "platform/plugins/notification/notification.h"

namespace quillet::platform {

namespace {

// A field that is missing or not a string counts as absent, so {"body": 5} shows no body.
std::optional<std::string> text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool NotificationPlugin::handle_command(AppHandle&, std::string_view command, Invoke& call) {
  if (command == "is_permission_granted") {
    call.responder.resolve(notification::is_permission_granted());
    return true;
  }
  if (command == "request_permission") {
    call.responder.resolve(notification::request_permission());
    return true;
  }
  if (command == "notify") {
    auto options = json_arg(call, "options");
    if (!options) {
      call.responder.reject(options.error());
      return true;
    }
    // title is the only required field; a non-string title is reported as missing.
    if (!options->is_object() || !text_field(*options, "title")) {
      call.responder.reject("invalid args `options` for command `notify`: missing field `title`");
      return true;
    }
    notification::NotificationOptions n;
    n.title = *text_field(*options, "title");
    n.body = text_field(*options, "body");
    n.icon = text_field(*options, "icon");
    auto shown = notification::notify(n);
    if (shown) {
      call.responder.resolve(nullptr);
    } else {
      call.responder.reject(shown.error());
    }
    return true;
  }
  return false;
}

}  // namespace quillet::platform
