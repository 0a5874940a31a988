#include "platform/plugins/updater/updater_plugin.h"

namespace quillet::platform {

Result<updater::Updater> UpdaterPlugin::make_updater(const AppHandle& app) const {
  updater::Settings settings;
  const auto& plugins = app.context().config.plugins;
  if (auto it = plugins.find("updater"); it != plugins.end() && it->contains("endpoints")) {
    for (const auto& e : (*it)["endpoints"]) {
      if (e.is_string()) settings.endpoints.push_back(e.get<std::string>());
    }
  }
  settings.pubkey = pubkey_;
  settings.current_version = semver::to_string(app.context().package.version);
  return updater::Updater::make(std::move(settings));
}

}  // namespace quillet::platform
