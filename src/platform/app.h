// The application: a builder that collects services and handlers, the built application with its
// event loop, and the handle through which handlers reach it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "context/app_context.h"
#include "platform/backend.h"
#include "platform/events.h"
#include "platform/invoke.h"
#include "platform/managed_state.h"
#include "platform/plugin.h"
#include "platform/runtime.h"
#include "platform/tray_spec.h"

namespace quillet::platform {

struct AppCore;
class AppHandle;

enum class RunEvent { Ready, Reopen, ExitRequested, Exit };

struct WindowEvent {
  enum class Kind { CloseRequested };
  Kind kind = Kind::CloseRequested;
  bool prevent_close = false;
};

using CommandHandler = std::function<bool(AppHandle&, Invoke&)>;  // true: handled
using WindowEventHandler = std::function<void(AppHandle&, const std::string& label, WindowEvent&)>;
using SetupHandler = std::function<Result<void>(AppHandle&)>;
using RunEventHandler = std::function<void(AppHandle&, RunEvent)>;

// A window of the application, found by label. Operations run on the main thread: a change asked
// from another thread is posted to the main loop (and answers success at once); a query asked from
// another thread is refused with "<operation> must be called on the main thread".
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);
  const std::string& label() const { return label_; }
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<void> navigate(const std::string& url) const;
  Result<std::string> url() const;
  Result<WindowGeometry> geometry() const;
  Result<void> apply_geometry(const WindowGeometry& g) const;
  Result<PlacementLimits> placement_limits() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

class Tray {
 public:
  Tray(std::shared_ptr<AppCore> core, std::string id);
  const std::string& id() const { return id_; }
  Result<void> set_tooltip(const std::string& text) const;
  Result<void> set_title(std::optional<std::string> title) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string id_;
};

class WeakAppHandle;

// A cheap, copyable handle to the running application; safe to use from any thread. Window, tray
// and badge changes from another thread are posted to the main loop; creating windows and trays
// and asking about them is for the main thread (refused elsewhere; window() and tray_by_id() then
// give a handle without looking the label up, window_labels() nothing, tray_host_present() false).
// It keeps the application's state alive but is used only while its App lives: what the
// application keeps itself (listeners, window and tray callbacks, services) holds a
// WeakAppHandle instead, so that nothing keeps the application alive in a cycle.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  const context::AppContext& context() const;
  const std::vector<std::string>& args() const;
  std::string_view identifier() const;
  // The application's configuration folder, $XDG_CONFIG_HOME/<identifier> (user_dirs.h). Nothing
  // is created: what writes into it makes the missing folders with create_private_dirs().
  Result<std::filesystem::path> app_config_dir() const;

  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return state().manage<T>(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return state().get<T>();
  }

  // Adds a capability, given as JSON text, to the access authority.
  Result<void> add_capability(std::string_view json_text) const;
  std::optional<acl::Grant> check_access(std::string_view command,
                                         const acl::AccessAuthority::Caller& c) const;

  uint64_t listen(std::string event, EventHandler handler) const;
  // Emits to the listening pages of every webview, then to native listeners.
  Result<void> emit(std::string_view event, const Json& payload) const;

  Result<void> create_window(WindowSpec spec) const;
  std::optional<Window> window(const std::string& label) const;
  std::vector<std::string> window_labels() const;

  Result<void> create_tray(TraySpec spec) const;
  std::optional<Tray> tray_by_id(const std::string& id) const;
  Result<void> set_badge_count(std::optional<int64_t> count) const;
  // Whether a tray host shows the tray icons now (main thread).
  bool tray_host_present() const;

  Runtime& runtime() const;
  bool on_main_thread() const;
  void run_on_main(std::function<void()> fn) const;
  // Leaves the event loop through the orderly exit path; the process ends with code.
  void exit(int code) const;

  template <class P>
  P* plugin() const {
    for (Plugin* p : plugins()) {
      if (auto* typed = dynamic_cast<P*>(p)) return typed;
    }
    return nullptr;
  }

  WeakAppHandle weak() const;

 private:
  friend class WeakAppHandle;
  ManagedState& state() const;
  std::vector<Plugin*> plugins() const;
  std::shared_ptr<AppCore> core_;
};

// A handle that does not keep the application alive, for callbacks that the application keeps.
class WeakAppHandle {
 public:
  WeakAppHandle() = default;
  explicit WeakAppHandle(const AppHandle& app) : core_(app.core_) {}
  // The application while it runs; nothing once its App is gone.
  std::optional<AppHandle> lock() const;

 private:
  std::weak_ptr<AppCore> core_;
};

// The built application. Destroying it ends the application: the runtime's threads are joined,
// work that never ran is dropped, and the services, handlers and backend are freed; handles
// taken from it are not used after that (weak ones then give nothing).
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  App(App&&) noexcept = default;
  App& operator=(App&& other) noexcept;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  AppHandle handle() const { return AppHandle(core_); }
  // Runs the event loop; never returns: the process ends through the exit path.
  [[noreturn]] void run(RunEventHandler on_run_event);
  // Runs the loop and returns the exit code instead of ending the process (tests, and programs
  // that go on after it); destroying the App afterwards frees everything.
  int run_and_return(RunEventHandler on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
};

// What a backend needs to start: the context (pages, policy), the core to call back, and the
// scripts to inject into every page at document start (main script world).
struct BackendInit {
  const context::AppContext& context;
  BackendHost& host;
  std::vector<std::string> page_scripts;
};
using BackendFactory = std::function<Result<std::unique_ptr<Backend>>(const BackendInit&)>;
// Begins a backend's start with what needs no application context (the display, the web
// engine's data folders) for the application named by its identifier, and gives the factory that
// finishes it when the application is built. A failure is reported by that factory.
using BackendStarter = std::function<BackendFactory(std::string_view identifier)>;

class AppBuilder {
 public:
  AppBuilder();
  // Registers a service; a service of the same name replaces the earlier one.
  AppBuilder& plugin(std::unique_ptr<Plugin> p);
  AppBuilder& invoke_handler(CommandHandler h);
  AppBuilder& on_window_event(WindowEventHandler h);
  AppBuilder& setup(SetupHandler h);
  AppBuilder& args(std::vector<std::string> args);
  AppBuilder& backend(BackendFactory factory);
  // Creates the event loop and runtime, then initialises every service in order.
  Result<App> build(context::AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler command_handler_;
  std::vector<WindowEventHandler> window_event_handlers_;
  SetupHandler setup_handler_;
  std::vector<std::string> args_;
  BackendFactory backend_factory_;
};

}  // namespace quillet::platform
