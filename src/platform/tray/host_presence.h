// Whether a tray host is there to show StatusNotifier items: follows the watcher
// (org.kde.StatusNotifierWatcher) on the session bus, its IsStatusNotifierHostRegistered property
// and its StatusNotifierHostRegistered / StatusNotifierHostUnregistered signals. Lives on the GLib
// main context of the thread that creates it.
#pragma once

#include <memory>

namespace quillet::platform::tray {

class HostPresence {
 public:
  // Starts following the watcher; no host until the watcher says there is one.
  HostPresence();
  ~HostPresence();
  HostPresence(const HostPresence&) = delete;
  HostPresence& operator=(const HostPresence&) = delete;

  // False while no watcher owns its name, or the watcher says no host is registered. A watcher
  // that cannot be asked counts as one with a host (hosts own the watcher name themselves).
  bool present() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::platform::tray
