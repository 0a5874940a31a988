// A scripted D-Bus peer in another process that talks in JSON lines: commands go to its standard
// input, what it sees comes back on its standard output.
#pragma once

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "private_bus.h"

namespace quillet::testing {

class PeerProcess {
 public:
  // Starts /usr/bin/python3 with `script` and `args`.
  bool start(const std::string& script, const std::vector<std::string>& args, std::string* error);
  ~PeerProcess();

  void send(const nlohmann::json& command);
  // Runs the main context until the peer reports a line with "event" == `event` (lines before it
  // are kept for later waits); nullopt when none arrives in time or the peer ended.
  std::optional<nlohmann::json> wait_for(const std::string& event);
  // Sends `command` and waits for the reply event of the same name.
  std::optional<nlohmann::json> request(const nlohmann::json& command, const std::string& reply);

 private:
  void read_next();
  static void on_line(GObject* source, GAsyncResult* result, gpointer data);

  GObjectPtr<GSubprocess> process_;
  GObjectPtr<GDataInputStream> lines_;
  GObjectPtr<GCancellable> cancellable_;
  std::deque<nlohmann::json> received_;
  bool ended_ = false;
};

}  // namespace quillet::testing
