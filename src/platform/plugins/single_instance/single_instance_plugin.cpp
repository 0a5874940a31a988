#include "platform/plugins/single_instance/single_instance_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/runtime_io.h"

namespace quillet::platform {

Result<void> SingleInstancePlugin::initialize(AppHandle& app) {
  if (acquired_) {
    primary_.emplace(std::move(*acquired_));
    acquired_.reset();
  } else {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    auto acquired = single_instance::acquire(app.identifier(), app.args(), cwd);
    if (!acquired) return Error{acquired.error()};
    if (std::holds_alternative<single_instance::HandedOver>(*acquired)) {
      // The running copy has our launch: this one ends before it shows anything.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
    primary_.emplace(std::move(std::get<single_instance::Primary>(*acquired)));
  }
  // The listener lives on the runtime's workers, which the application owns: it holds the
  // application weakly. It hands each launch to the main loop, which runs once the application
  // is built: a start that came while the program was still loading (it waited on the socket
  // that the entry took) reaches every service that listens for launches.
  primary_->listen(runtime_io(app.runtime()),
                   [this, weak = app.weak()](single_instance::SecondLaunch launch) {
                     auto running = weak.lock();
                     if (!running) return;
                     running->run_on_main([this, weak, launch = std::move(launch)] {
                       if (auto app = weak.lock()) announce(*app, launch);
                     });
                   });
  return {};
}

void SingleInstancePlugin::on_exit(AppHandle&) {
  primary_.reset();
}

void SingleInstancePlugin::announce(AppHandle& app, const single_instance::SecondLaunch& launch) {
  if (callback_) callback_(app, launch.args, launch.cwd);
  std::vector<SecondInstanceCallback> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  for (auto& l : listeners) l(app, launch.args, launch.cwd);
}

void SingleInstancePlugin::add_launch_listener(SecondInstanceCallback listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

}  // namespace quillet::platform
