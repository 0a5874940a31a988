/*
 * Reads the configured URL schemes at initialize and takes this launch's links from its arguments.
 * When a single-instance service is registered, it also listens for later launches. Each later
 * launch's links replace the current set and are emitted to pages as kNewUrlEvent. deliver writes
 * current_ and get_current reads it, both under mutex_.
 */
#include "platform/plugins/deep_link/deep_link_plugin.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/plugins/single_instance/single_instance_plugin.h"

namespace quillet::platform {

std::vector<std::string> DeepLinkPlugin::links_in(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  // Starts at 1 to skip the program name.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto colon = arg.find(':');
    if (colon == std::string::npos) continue;
    std::string scheme = arg.substr(0, colon);
    // ASCII-only lowering, independent of the C locale: "MyApp:open" with schemes {"myapp"} gives
    // "myapp:open".
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) continue;
    // Pages get links as JSON text, which cannot carry bytes that are not UTF-8.
    if (!is_valid_utf8(arg)) continue;
    links.push_back(scheme + arg.substr(colon));
  }
  return links;
}

Result<void> DeepLinkPlugin::initialize(AppHandle& app) {
  const auto& plugins = app.context().config.plugins;
  if (auto it = plugins.find("deep-link"); it != plugins.end()) {
    // With no "desktop" object or no "schemes" array there are no schemes, and no argument is
    // taken as a link. Non-string entries are skipped.
    const auto& desktop = it->value("desktop", nlohmann::ordered_json::object());
    for (const auto& s : desktop.value("schemes", nlohmann::ordered_json::array())) {
      if (s.is_string()) schemes_.push_back(s.get<std::string>());
    }
  }
  current_ = links_in(app.args(), schemes_);
  // Without the single-instance service no later launch is delivered here, so only this launch's
  // links are ever known.
  if (auto* guard = app.plugin<SingleInstancePlugin>()) {
    // The posted task holds copies of the handle and the arguments rather than references to the
    // listener's parameters.
    guard->add_launch_listener(
        [this](AppHandle& a, const std::vector<std::string>& args, const std::string&) {
          // Announced on the main thread, like a link from the system's open-URL event.
          a.run_on_main([this, a, args]() mutable { deliver(a, args); });
        });
  }
  return {};
}

void DeepLinkPlugin::deliver(AppHandle& app, const std::vector<std::string>& args) {
  std::vector<std::string> links = links_in(args, schemes_);
  // A later launch that carries no link of these schemes neither clears the current links nor
  // emits an event.
  if (links.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Replaced under the mutex that get_current also takes; the event is emitted only after the
    // lock is released.
    current_ = links;
  }
  (void)app.emit(kNewUrlEvent, nlohmann::json(links));
}

// An empty list is reported as no value rather than as an empty vector.
Result<std::optional<std::vector<std::string>>> DeepLinkPlugin::get_current() const {
  std::lock_guard lock(mutex_);
  if (current_.empty()) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(current_);
}

}  // namespace quillet::platform
