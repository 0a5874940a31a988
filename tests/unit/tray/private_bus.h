// A private D-Bus session bus for tests: its own dbus-daemon in a temporary directory, with no
// services to start on demand. The process's session bus address points at it while it runs.
#pragma once

#include <gio/gio.h>

#include <gtest/gtest.h>
#include "platform/glib_handles.h"

#include <memory>
#include <string>

namespace quillet::testing {

using platform::GObjectPtr;

class PrivateBus {
 public:
  ~PrivateBus();
  // Starts the daemon and exports DBUS_SESSION_BUS_ADDRESS; false with a message on failure.
  bool start(std::string* error);
  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  GObjectPtr<GSubprocess> daemon_;
};

// Runs every test of the program on one private bus.
class PrivateBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<PrivateBus> bus_;
  GObjectPtr<GDBusConnection> connection_;
};

// Runs the default main context until `done()` holds or `timeout_ms` passes (a guard against a
// hang, not a measurement). Returns done().
template <class Predicate>
bool run_until(Predicate done, unsigned timeout_ms = 15000) {
  bool expired = false;
  const guint timer = g_timeout_add(
      timeout_ms,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace quillet::testing
