// Launch at login, for the application's own code (no page may call it).
#pragma once

#include <string>

#include "platform/app.h"

namespace quillet::platform {

class AutostartPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "autostart"; }
  Result<void> initialize(AppHandle& app) override;

  Result<bool> is_enabled() const;
  Result<void> enable() const;
  Result<void> disable() const;

 private:
  std::string identifier_;
};

}  // namespace quillet::platform
