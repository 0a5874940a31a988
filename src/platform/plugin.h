// A platform service (single instance, deep links, notifications, …), registered by name.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/invoke.h"

namespace quillet::platform {

class AppHandle;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The registration name ("single-instance", "deep-link", …).
  virtual std::string_view name() const = 0;
  // The name its page commands use after "plugin:" ("os" for "plugin:os|arch"); empty for none.
  virtual std::string_view command_prefix() const { return {}; }

  // Called while the application is built, in registration order.
  virtual Result<void> initialize(AppHandle&) { return {}; }
  // Called once the event loop is ready, after the set-up handler.
  virtual void on_ready(AppHandle&) {}
  // Called when a window has been created.
  virtual void on_window_created(AppHandle&, const std::string& /*label*/) {}
  // Called on the orderly exit, before the process ends.
  virtual void on_exit(AppHandle&) {}
  // A script injected into every page at document start.
  virtual std::string page_script() const { return {}; }
  // Handles "plugin:<prefix>|<command>"; returns false when it has no such command.
  virtual bool handle_command(AppHandle&, std::string_view /*command*/, Invoke&) { return false; }
};

}  // namespace quillet::platform
