// Desktop notifications for pages: "plugin:notification|<command>".
#pragma once

#include "platform/app.h"

namespace quillet::platform {

// Has no state: every command is handled by handle_command under the prefix "notification".
class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  std::string_view command_prefix() const override { return "notification"; }
  bool handle_command(AppHandle&, std::string_view command, Invoke& call) override;
};

}  // namespace quillet::platform
