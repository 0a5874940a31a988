// Operating-system information for pages: "plugin:os|<command>".
#pragma once

#include "platform/app.h"

namespace quillet::platform {

// Stateless; its commands are read-only queries answered by handle_command under the prefix "os".
class OsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "os"; }
  std::string_view command_prefix() const override { return "os"; }
  bool handle_command(AppHandle&, std::string_view command, Invoke& call) override;
};

}  // namespace quillet::platform
