// The single-instance service: a second start hands its launch to the running copy and ends.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/plugins/single_instance/single_instance.h"

namespace quillet::platform {

using SecondInstanceCallback =
    std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>;

class SingleInstancePlugin final : public Plugin {
 public:
  // Takes the guard when the application is built: a later copy hands its launch over and ends
  // there (status 0).
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  // Takes over the socket that the program's entry acquired before the application was built.
  SingleInstancePlugin(SecondInstanceCallback callback, single_instance::ListeningSocket acquired)
      : callback_(std::move(callback)), acquired_(std::move(acquired)) {}
  std::string_view name() const override { return "single-instance"; }
  Result<void> initialize(AppHandle& app) override;
  // The orderly exit removes the socket: later starts find no running copy.
  void on_exit(AppHandle& app) override;

  // Other services that act on a later launch (the deep-link service) add themselves here, while
  // the application is built.
  void add_launch_listener(SecondInstanceCallback listener);

 private:
  // Hands a later launch to the callback, then to the listeners (on the main thread).
  void announce(AppHandle& app, const single_instance::SecondLaunch& launch);

  SecondInstanceCallback callback_;
  std::mutex listeners_mutex_;
  std::vector<SecondInstanceCallback> listeners_;
  std::optional<single_instance::ListeningSocket> acquired_;
  std::optional<single_instance::Primary> primary_;
};

}  // namespace quillet::platform
