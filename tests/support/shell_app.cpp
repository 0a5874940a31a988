/*
 * Runs the shell on the fake backend inside a temporary directory and gives tests helpers to drive
 * it. The constructor points config, home and runtime variables and the language at that directory
 * before building, so services see nothing of the real user. `call` dispatches a command directly
 * and captures any answer given during dispatch. `page_call` goes through the backend host and
 * then runs queued work. Readers of the fake record copy under its mutex. Tray event helpers fetch
 * the handler from such a copy and invoke it after the lock is released.
 */
#include "support/shell_app.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "context/app_context.h"
#include "context/build_settings.h"
#include "context/page_manifest.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "platform/plugins/os/os_plugin.h"
#include "platform/plugins/window_state/window_state_plugin.h"
#include "shell/shell_state.h"

namespace quillet::shell::testing {

// Quote and backslash are escaped, printable ASCII is kept, and every other byte becomes \x with
// two lowercase hex digits: UTF-8 "é" (0xC3 0xA9) gives "\xc3\xa9", a tab gives "\x09".
std::string literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string literal(const std::vector<std::string>& list) {
  std::string out = "{";
  // After the first item `out` holds more than "{", so separators start from the second: {"a",
  // "b"}. An empty list gives "{}".
  for (const auto& item : list) out += (out.size() > 1 ? ", " : "") + literal(item);
  return out + "}";
}

std::vector<std::string> EventLog::snapshot() {
  // Returns a copy taken under the lock, so listeners on other threads can keep appending.
  std::lock_guard lock(mutex);
  return payloads;
}

bool Answer::resolved_with(const Json& value) const {
  // An unanswered or unhandled call matches neither helper.
  return handled && outcome && outcome->ok() && outcome->value() == value;
}

bool Answer::rejected_with(const std::string& text) const {
  return handled && outcome && !outcome->ok() && outcome->error() == text;
}

ShellApp::ShellApp(ShellOptions options) {
  env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
  env_.set("HOME", (dir_.path() / "home").string());
  env_.set("XDG_RUNTIME_DIR", (dir_.path() / "run").string());
  env_.set("LANGUAGE", options.language);
  env_.set("LANG", options.language + ".UTF-8");
  // LC_ALL and LC_MESSAGES would take precedence over LANG, so they get no value and the language
  // comes from LANGUAGE and LANG only.
  env_.set("LC_ALL", std::nullopt);
  env_.set("LC_MESSAGES", std::nullopt);

  platform::AppBuilder builder;
  builder.plugin(std::make_unique<platform::DeepLinkPlugin>());
  if (options.autostart_service) builder.plugin(std::make_unique<platform::AutostartPlugin>());
  if (options.os_service) builder.plugin(std::make_unique<platform::OsPlugin>());
  if (options.window_state) {
    // The application is not built yet: its configuration directory by hand.
    const auto dir = dir_.path() / "config" / std::string(context::build_settings().identifier);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ".window-state.json") << *options.window_state;
    builder.plugin(std::make_unique<platform::WindowStatePlugin>());
  }
  builder.invoke_handler(dispatch_command)
      .on_window_event(hide_main_on_close)
      .setup(setup_shell)
      .args(options.args)
      .backend(platform::fake::fake_backend_factory(record_, backend_));
  auto built = builder.build(context::generated_context(context::assemble_page_manifest()));
  if (!built) {
    std::fprintf(stderr, "building the application failed: %s\n", built.error().c_str());
    // A constructor cannot return the error, so the test program stops.
    std::abort();
  }
  app_.emplace(std::move(*built));
}

Result<void> ShellApp::setup() {
  platform::AppHandle app = handle();
  // Calls the same `setup_shell` given to the builder, directly on the built application's handle.
  return setup_shell(app);
}

std::filesystem::path ShellApp::config_dir() const {
  return dir_.path() / "config" / std::string(app_->handle().identifier());
}

void ShellApp::write_prefs(const std::string& text) const {
  std::filesystem::create_directories(config_dir());
  std::ofstream(config_dir() / "shell.json", std::ios::binary) << text;
}

std::optional<std::string> ShellApp::read_prefs() const {
  std::ifstream in(config_dir() / "shell.json", std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Answer ShellApp::call(const std::string& command, Json args) {
  // Shared with the responder so a later answer has somewhere to land. Only an answer given during
  // `dispatch_command` reaches the returned Answer.
  auto outcome = std::make_shared<std::optional<Result<Json>>>();
  platform::Invoke invoke;
  invoke.command = command;
  // As the bridge reads it from the page's message text (a non-negative number is unsigned).
  invoke.args = Json::parse(args.dump());
  invoke.caller = {"main", "main", "https://app.example.com/", "https://app.example.com",
                   true,   false};
  invoke.responder = platform::Responder([outcome](Result<Json> r) { *outcome = std::move(r); });
  platform::AppHandle app = handle();
  Answer answer;
  answer.handled = dispatch_command(app, invoke);
  answer.outcome = *outcome;
  return answer;
}

Answer ShellApp::call_json(const std::string& command, const std::string& args_json) {
  return call(command, Json::parse(args_json));
}

std::string ShellApp::page_call(const BridgeCall& call) {
  auto reply = send_page_call(*record_->host, call);
  backend().run_pending();
  // The reply stays empty if the answer has not arrived by the time the queue has run.
  return *reply;
}

std::shared_ptr<EventLog> ShellApp::listen(const std::string& event) {
  auto log = std::make_shared<EventLog>();
  // The callback owns the log through the shared pointer, so it stays alive after the test drops
  // its copy.
  handle().listen(event, [log](const platform::Event& e) {
    std::lock_guard lock(log->mutex);
    log->payloads.push_back(e.payload);
  });
  return log;
}

std::vector<std::string> ShellApp::take_calls() {
  std::lock_guard lock(record_->mutex);
  // Returns the list and leaves the record empty, so the next take sees only later calls.
  return std::exchange(record_->calls, {});
}

std::optional<platform::fake::FakeWindow> ShellApp::window(const std::string& label) {
  std::lock_guard lock(record_->mutex);
  auto it = record_->windows.find(label);
  if (it == record_->windows.end()) return std::nullopt;
  return it->second;
}

std::optional<platform::fake::FakeTray> ShellApp::tray() {
  std::lock_guard lock(record_->mutex);
  auto it = record_->trays.find(std::string(kMainTray));
  if (it == record_->trays.end()) return std::nullopt;
  return it->second;
}

std::vector<std::optional<int64_t>> ShellApp::badges() {
  std::lock_guard lock(record_->mutex);
  return record_->badges;
}

void ShellApp::erase_window(const std::string& label) {
  std::lock_guard lock(record_->mutex);
  record_->windows.erase(label);
}

void ShellApp::erase_tray() {
  std::lock_guard lock(record_->mutex);
  record_->trays.erase(std::string(kMainTray));
}

std::optional<std::string> ShellApp::peek_pending_link() {
  // Empty before the shell state exists, which means before setup has run.
  auto state = handle().try_state<ShellState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->pending_deep_link_lock);
  return state->pending_deep_link;
}

void ShellApp::menu_event(const std::string& id) {
  std::function<void(const platform::MenuEvent&)> handler;
  // `tray()` returns a copy taken under the record's lock, so the handler runs without the lock
  // held. With no tray or no handler, nothing happens.
  if (auto t = tray()) handler = t->spec.on_menu_event;
  if (handler) handler(platform::MenuEvent{id});
}

void ShellApp::icon_event(const platform::TrayIconEvent& event) {
  std::function<void(const platform::TrayIconEvent&)> handler;
  // Same pattern as `menu_event`: the handler runs from a copy, outside the record's lock.
  if (auto t = tray()) handler = t->spec.on_icon_event;
  if (handler) handler(event);
}

}  // namespace quillet::shell::testing
