// The shell on the headless backend: an application built from this test program's build
// variant, a private configuration directory and language, and helpers that call page commands,
// record events and read what the backend was asked to do.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/fake/fake_backend.h"
#include "shell/lib.h"
#include "support/bridge_call.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillet::shell::testing {

using platform::Json;

using quillet::testing::BridgeCall;
using quillet::testing::ScopedEnv;
using quillet::testing::TempDir;

// Payloads of one event as native listeners hear it, in order.
struct EventLog {
  std::mutex mutex;
  std::vector<std::string> payloads;
  std::vector<std::string> snapshot();
};

struct Answer {
  bool handled = false;
  std::optional<Result<Json>> outcome;  // empty while the call is unanswered

  bool resolved_with(const Json& value) const;
  bool rejected_with(const std::string& text) const;
};

struct ShellOptions {
  std::vector<std::string> args{"quillet-desktop"};
  std::string language = "en_US";
  bool autostart_service = false;
  bool os_service = false;
  // With the window-state service, whose file (".window-state.json") holds this text at start.
  std::optional<std::string> window_state = std::nullopt;
};

class ShellApp {
 public:
  explicit ShellApp(ShellOptions options = {});

  platform::AppHandle handle() const { return app_->handle(); }
  platform::App& app() { return *app_; }
  platform::fake::FakeRecord& record() { return *record_; }
  platform::fake::FakeBackend& backend() { return **backend_; }
  ScopedEnv& env() { return env_; }

  Result<void> setup();

  // $XDG_CONFIG_HOME/<identifier>, where shell.json lives.
  std::filesystem::path config_dir() const;
  void write_prefs(const std::string& text) const;
  std::optional<std::string> read_prefs() const;

  // A page command as the bridge hands it to the shell, from the hosted workbench's main frame.
  Answer call(const std::string& command, Json args = Json::object());
  Answer call_json(const std::string& command, const std::string& args_json);

  // A call from window "main", as the bridge receives it; runs the main thread's queue and gives
  // the reply text (empty while there is none yet).
  std::string page_call(const BridgeCall& call);

  std::shared_ptr<EventLog> listen(const std::string& event);

  // The backend's call list since the last take, emptied.
  std::vector<std::string> take_calls();
  std::optional<platform::fake::FakeWindow> window(const std::string& label);
  std::optional<platform::fake::FakeTray> tray();
  std::vector<std::optional<int64_t>> badges();
  void erase_window(const std::string& label);
  void erase_tray();

  // The pending deep link, read without taking it.
  std::optional<std::string> peek_pending_link();

  void menu_event(const std::string& id);
  void icon_event(const platform::TrayIconEvent& event);

 private:
  ScopedEnv env_;
  TempDir dir_;
  std::shared_ptr<platform::fake::FakeRecord> record_ =
      std::make_shared<platform::fake::FakeRecord>();
  std::shared_ptr<platform::fake::FakeBackend*> backend_ =
      std::make_shared<platform::fake::FakeBackend*>(nullptr);
  std::optional<platform::App> app_;
};

inline const std::vector<std::string> kReveal{"show main", "unminimize main", "focus main"};

// Text and argument lists as C++ literals, for the failure messages of parameterised tests.
std::string literal(std::string_view text);
std::string literal(const std::vector<std::string>& list);

}  // namespace quillet::shell::testing
