// The updater service: holds the verification key it was registered with and makes updaters
// from the build's settings.
#pragma once

#include <string>

#include "platform/app.h"
#include "platform/plugins/updater/updater.h"

namespace quillet::platform {

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(std::string pubkey) : pubkey_(std::move(pubkey)) {}
  std::string_view name() const override { return "updater"; }

  // An updater for the build's endpoints, the registered key and the running version.
  Result<updater::Updater> make_updater(const AppHandle& app) const;

 private:
  std::string pubkey_;
};

}  // namespace quillet::platform
