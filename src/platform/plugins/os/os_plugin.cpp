/*
 * Maps each known os command to the matching os_info function and resolves the call with its
 * value. locale resolves to null when there is none. An unknown name returns false without
 * answering.
 */
#include "platform/plugins/os/os_plugin.h"

#include "platform/plugins/os/os_info.h"

namespace quillet::platform {

bool OsPlugin::handle_command(AppHandle&, std::string_view command, Invoke& call) {
  Json value;
  if (command == "arch") {
    value = os::arch();
  } else if (command == "exe_extension") {
    value = os::exe_extension();
  } else if (command == "family") {
    value = os::family();
  } else if (command == "os_type") {
    value = os::os_type();
  } else if (command == "platform") {
    value = os::platform();
  } else if (command == "version") {
    value = os::version();
  } else if (command == "hostname") {
    value = os::hostname();
  } else if (command == "locale") {
    auto locale = os::locale();
    value = locale ? Json(*locale) : Json(nullptr);
  } else {
    return false;
  }
  call.responder.resolve(std::move(value));
  return true;
}

}  // namespace quillet::platform
