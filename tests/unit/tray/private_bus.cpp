/*
 * Starts a dbus-daemon listening in a fresh temporary directory with a generated config, reads the
 * address it prints and exports it as the session bus address. The test environment does this
 * before any test and then opens the process's shared session connection to it. In teardown it
 * stops the daemon, removes the directory and releases the connection.
 */
#include "private_bus.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quillet::testing {

namespace {

// The daemon listens on a unix socket inside the temporary directory. The policy lets any client
// send anywhere, eavesdrop and own any name, so test peers can own watcher names and observe
// signals.
constexpr const char* kConfig =
    R"XML(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)XML";

}  // namespace

PrivateBus::~PrivateBus() {
  if (daemon_) {
    g_subprocess_send_signal(daemon_.get(), SIGTERM);
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

bool PrivateBus::start(std::string* error) {
  GError* raw_error = nullptr;
  platform::GCharPtr dir(g_dir_make_tmp("quillet-bus-XXXXXX", &raw_error));
  if (!dir) {
    *error = raw_error->message;
    g_error_free(raw_error);
    return false;
  }
  dir_ = dir.get();
  std::string config = kConfig;
  // 5 is the length of "@DIR@".
  config.replace(config.find("@DIR@"), 5, dir_);
  const std::string config_path = dir_ + "/bus.conf";
  // The temporary stream is flushed and closed at the end of this statement, before the daemon is
  // started to read the file.
  std::ofstream(config_path) << config;

  const std::string config_arg = "--config-file=" + config_path;
  // --nofork keeps the daemon itself as the child, so the destructor's SIGTERM reaches it.
  // --print-address=1 writes the address to stdout.
  const gchar* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                         nullptr};
  daemon_.reset(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &raw_error));
  if (!daemon_) {
    *error = raw_error->message;
    g_error_free(raw_error);
    return false;
  }
  GObjectPtr<GDataInputStream> lines(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
  // Blocks until the daemon prints its first line, the address.
  platform::GCharPtr line(
      g_data_input_stream_read_line_utf8(lines.get(), nullptr, nullptr, &raw_error));
  platform::GErrorPtr read_error(raw_error);
  if (!line || line.get()[0] == '\0') {
    *error = "dbus-daemon printed no address";
    return false;
  }
  address_ = line.get();
  // Overwrite is 1, so an inherited session address is replaced. Session connections opened
  // afterwards, including by children that inherit the environment, reach the private bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  return true;
}

void PrivateBusEnvironment::SetUp() {
  bus_ = std::make_unique<PrivateBus>();
  std::string error;
  ASSERT_TRUE(bus_->start(&error)) << error;
  // The process's shared connection lives as long as the tests and outlives the daemon quietly.
  GError* raw_error = nullptr;
  // Resolves the session bus through the address just exported.
  connection_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  ASSERT_TRUE(connection_) << raw_error->message;
  // Without this, losing the connection when TearDown stops the daemon would exit the process.
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
}

void PrivateBusEnvironment::TearDown() {
  // The daemon is stopped before the shared connection is released.
  bus_.reset();
  connection_.reset();
}

}  // namespace quillet::testing
