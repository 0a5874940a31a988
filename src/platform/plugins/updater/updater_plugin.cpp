#include "platform/plugins/updater/updater_plugin.h"

#include <chrono>

namespace quillet::platform {

namespace {

// How long the exit waits for an update to stop; a swap takes a moment, stopping a download or
// an unpacking about a second.
constexpr std::chrono::seconds kExitWait{10};

}  // namespace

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
  if (!trust_file_.empty()) settings.extra_ca_file = trust_file_;
  return updater::Updater::make(std::move(settings));
}

void UpdaterPlugin::on_exit(AppHandle&) {
  lifetime_.stop_and_wait(kExitWait);
}

}  // namespace quillet::platform
