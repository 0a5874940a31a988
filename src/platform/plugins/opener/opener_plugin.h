// The opener: hands URLs to the system's default handler. Pages reach it through
// "plugin:opener|open_url", within the URL scope that their capability grants.
#pragma once

#include <string>

#include "platform/app.h"

namespace quillet::platform {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string_view command_prefix() const override { return "opener"; }
  std::string page_script() const override;
  bool handle_command(AppHandle&, std::string_view command, Invoke& call) override;

  // For the application's own code: no page scope applies.
  static Result<void> open_url(const std::string& url);
};

}  // namespace quillet::platform
