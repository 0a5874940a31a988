// The updater service: holds the verification key it was registered with, makes updaters from
// the build's settings, and lets the orderly exit end an update in progress cleanly.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"
#include "platform/plugins/updater/update_lifetime.h"
#include "platform/plugins/updater/updater.h"

namespace quillet::platform {

class UpdaterPlugin final : public Plugin {
 public:
  // `trust_file`: a certificate file trusted in place of the system store; empty in every
  // release build (test builds name their loopback server's CA).
  explicit UpdaterPlugin(std::string pubkey, std::string trust_file = {})
      : pubkey_(std::move(pubkey)), trust_file_(std::move(trust_file)) {}
  std::string_view name() const override { return "updater"; }

  // An updater for the build's endpoints, the registered key and the running version.
  Result<updater::Updater> make_updater(const AppHandle& app) const;

  // A ticket for an update job, held while it runs; none once the exit has begun.
  std::optional<updater::UpdateLifetime::Ticket> begin_update() { return lifetime_.begin(); }

  // Stops an update in progress (the download or unpacking ends and its temporary directory is
  // removed), or waits for its short swap to finish.
  void on_exit(AppHandle&) override;

 private:
  std::string pubkey_;
  std::string trust_file_;
  updater::UpdateLifetime lifetime_;
};

}  // namespace quillet::platform
