// Launch at login, for the application's own code (no page may call it). The entry names the
// executable's path as read at start, which stays the program's path across an in-place update,
// and shows the product's name and description from the application's context.
#pragma once

#include <filesystem>
#include <string>

#include "platform/app.h"
#include "platform/plugins/autostart/autostart.h"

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
  autostart::EntryTexts texts_;
  Result<std::filesystem::path> executable_ = make_error("the autostart service is not started");
};

}  // namespace quillet::platform
