/*
 * Reads the identifier, product name, description and executable path once in initialize, then
 * forwards is_enabled, enable and disable to the autostart functions with them.
 */
#include "platform/plugins/autostart/autostart_plugin.h"

namespace quillet::platform {

Result<void> AutostartPlugin::initialize(AppHandle& app) {
  identifier_ = std::string(app.identifier());
  texts_ = {.name = app.context().config.product_name,
            .comment = app.context().package.description};
  // A failure is stored rather than returned, so startup goes on; enable then reports it each time
  // while is_enabled and disable still work.
  executable_ = autostart::running_executable();
  return {};
}

Result<bool> AutostartPlugin::is_enabled() const {
  return autostart::is_enabled(identifier_);
}
Result<void> AutostartPlugin::enable() const {
  if (!executable_) return make_error(executable_.error());
  return autostart::enable(identifier_, *executable_, texts_);
}
Result<void> AutostartPlugin::disable() const {
  return autostart::disable(identifier_);
}

}  // namespace quillet::platform
