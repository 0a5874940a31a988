#include "platform/plugins/os/os_plugin.h"

#include "platform/plugins/os/os_info.h"

namespace quillet::platform {

bool OsPlugin::handle_command(AppHandle&, std::string_view command, Invoke& call) {
  Json value;
  if (command == "arch") {
    value = os_info::arch();
  } else if (command == "exe_extension") {
    value = os_info::exe_extension();
  } else if (command == "family") {
    value = os_info::family();
  } else if (command == "os_type") {
    value = os_info::os_type();
  } else if (command == "platform") {
    value = os_info::platform();
  } else if (command == "version") {
    value = os_info::version();
  } else if (command == "hostname") {
    value = os_info::hostname();
  } else if (command == "locale") {
    auto locale = os_info::locale();
    value = locale ? Json(*locale) : Json(nullptr);
  } else {
    return false;
  }
  call.responder.resolve(std::move(value));
  return true;
}

}  // namespace quillet::platform
