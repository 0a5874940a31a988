/*
 * Implements the handles that reach the shared AppCore: Window and Tray forward changes by label
 * or id, AppHandle exposes context, events, access checks, windows and exit, App runs the main
 * loop, and AppBuilder assembles the core. Backend work belongs to the main thread: changes made
 * elsewhere are posted there, and queries made elsewhere fail or answer empty. Exit is posted and
 * runs once: ExitRequested, each plugin's on_exit, Exit, then the backend quits. shut_down frees
 * the core's parts in a fixed order and runs only once.
 */
#include "platform/app.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/app_core.h"
#include "platform/bridge_scripts.h"
#include "platform/trace.h"
#include "platform/user_dirs.h"

namespace quillet::platform {

// ---- Window and Tray ---------------------------------------------------------------------------

namespace {

// Runs a change on the main thread: at once when called there, otherwise posted to the main loop
// (the caller cannot wait for the outcome then, and a failure there is dropped).
template <class Op>
Result<void> run_or_post(const std::shared_ptr<AppCore>& core, Op op) {
  // On the main thread the op runs now and its result is returned; elsewhere it is posted and
  // success is returned at once. The posted lambda holds a copy of the shared_ptr, so the core
  // lives until the lambda has run.
  if (core->backend->on_main_thread()) return op(*core->backend);
  core->backend->post([core, op = std::move(op)]() mutable { (void)op(*core->backend); });
  return {};
}

// What an operation that returns a value answers when it is called off the main thread.
Error off_main_thread(std::string_view op) {
  return make_error(std::string(op) + " must be called on the main thread");
}

}  // namespace

Window::Window(std::shared_ptr<AppCore> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

Result<void> Window::show() const {
  // The label is captured by value, so the posted work does not need this Window to outlive it.
  return run_or_post(core_, [label = label_](Backend& b) { return b.show(label); });
}
Result<void> Window::hide() const {
  return run_or_post(core_, [label = label_](Backend& b) { return b.hide(label); });
}
Result<void> Window::unminimize() const {
  return run_or_post(core_, [label = label_](Backend& b) { return b.unminimize(label); });
}
Result<void> Window::set_focus() const {
  return run_or_post(core_, [label = label_](Backend& b) { return b.focus(label); });
}
Result<void> Window::navigate(const std::string& url) const {
  return run_or_post(core_, [label = label_, url](Backend& b) { return b.navigate(label, url); });
}
Result<std::string> Window::url() const {
  // A query needs the backend's answer now, so off the main thread it returns an error instead of
  // posting.
  if (!core_->backend->on_main_thread()) return off_main_thread("Window::url");
  return core_->backend->current_url(label_);
}
Result<WindowGeometry> Window::geometry() const {
  if (!core_->backend->on_main_thread()) return off_main_thread("Window::geometry");
  return core_->backend->geometry(label_);
}
Result<void> Window::apply_geometry(const WindowGeometry& g) const {
  return run_or_post(core_, [label = label_, g](Backend& b) { return b.apply_geometry(label, g); });
}

Result<PlacementLimits> Window::placement_limits() const {
  if (!core_->backend->on_main_thread()) return off_main_thread("Window::placement_limits");
  return core_->backend->placement_limits(label_);
}

Tray::Tray(std::shared_ptr<AppCore> core, std::string id)
    : core_(std::move(core)), id_(std::move(id)) {}

Result<void> Tray::set_tooltip(const std::string& text) const {
  return run_or_post(core_, [id = id_, text](Backend& b) { return b.set_tray_tooltip(id, text); });
}
Result<void> Tray::set_title(std::optional<std::string> title) const {
  return run_or_post(core_, [id = id_, title = std::move(title)](Backend& b) {
    return b.set_tray_title(id, title);
  });
}

// ---- AppHandle ---------------------------------------------------------------------------------

WeakAppHandle AppHandle::weak() const {
  return WeakAppHandle(*this);
}

std::optional<AppHandle> WeakAppHandle::lock() const {
  auto core = core_.lock();
  // A core whose shut_down has run gives no handle, even while something still holds it; an
  // expired core gives none either.
  if (!core || core->ended) return std::nullopt;
  return AppHandle(std::move(core));
}

const context::AppContext& AppHandle::context() const {
  return core_->context;
}
const std::vector<std::string>& AppHandle::args() const {
  return core_->args;
}
std::string_view AppHandle::identifier() const {
  return core_->context.config.identifier;
}
ManagedState& AppHandle::state() const {
  return core_->state;
}
Runtime& AppHandle::runtime() const {
  return *core_->runtime;
}
bool AppHandle::on_main_thread() const {
  return core_->backend->on_main_thread();
}
void AppHandle::run_on_main(std::function<void()> fn) const {
  core_->backend->post(std::move(fn));
}
void AppHandle::exit(int code) const {
  core_->begin_exit(code);
}

std::vector<Plugin*> AppHandle::plugins() const {
  std::vector<Plugin*> out;
  for (auto& p : core_->plugins) out.push_back(p.get());
  return out;
}

Result<std::filesystem::path> AppHandle::app_config_dir() const {
  auto base = user_dir(UserDir::config);
  if (!base) return base;
  return *base / std::string(identifier());
}

Result<void> AppHandle::add_capability(std::string_view json_text) const {
  // An exclusive lock for an addition; check_access takes a shared lock, so checks can run at the
  // same time but never during an addition.
  std::unique_lock lock(core_->authority_lock);
  return core_->context.authority.add_capability(json_text);
}

std::optional<acl::Grant> AppHandle::check_access(std::string_view command,
                                                  const acl::AccessAuthority::Caller& c) const {
  std::shared_lock lock(core_->authority_lock);
  return core_->context.authority.check(command, c);
}

uint64_t AppHandle::listen(std::string event, EventHandler handler) const {
  return core_->events.listen(std::move(event), std::move(handler));
}

Result<void> AppHandle::emit(std::string_view event, const Json& payload) const {
  // The name is checked before serialising; dump() can throw, for example on invalid UTF-8, and
  // its message then becomes the error.
  if (auto ok = check_event_name(event); !ok) return ok;
  std::string text;
  try {
    text = payload.dump();
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  for (const auto& target : core_->events.page_targets(event)) {
    // Each page target gets its own script naming its handlers; every target shares the same
    // payload text.
    std::string script = page_dispatch_script(event, target.handlers, text);
    auto core = core_;
    auto deliver = [core, label = target.webview, script = std::move(script)] {
      // The window is checked again when the script runs, because it may have closed between
      // posting and running.
      if (core->backend->has_window(label)) core->backend->eval_bridge_script(label, script);
    };
    if (on_main_thread()) {
      deliver();
    } else {
      run_on_main(std::move(deliver));
    }
  }
  // Native handlers run synchronously on the calling thread, after page deliveries have been made
  // or posted.
  for (const auto& [id, handler] : core_->events.native_targets(event)) {
    handler(Event{std::string(event), id, text});
  }
  return {};
}

Result<void> AppHandle::create_window(WindowSpec spec) const {
  if (!on_main_thread()) return off_main_thread("create_window");
  // The label is copied out first; it is then used for the trace marks and plugin calls that
  // follow creation.
  std::string label = spec.label;
  if (core_->backend->has_window(label)) {
    return make_error("a window with label `" + label + "` already exists");
  }
  if (auto ok = core_->backend->create_window(spec); !ok) return ok;
  trace_mark("window created", label);
  AppHandle self(core_);
  // Plugins hear of the window in registration order, only after the backend has created it.
  for (auto& p : core_->plugins) p->on_window_created(self, label);
  trace_mark("window services done", label);
  return {};
}

std::optional<Window> AppHandle::window(const std::string& label) const {
  // Off the main thread the window cannot be looked up: its operations are checked where they run.
  if (on_main_thread() && !core_->backend->has_window(label)) return std::nullopt;
  return Window(core_, label);
}

std::vector<std::string> AppHandle::window_labels() const {
  // Off the main thread this gives an empty list, not an error.
  if (!on_main_thread()) return {};
  return core_->backend->window_labels();
}

Result<void> AppHandle::create_tray(TraySpec spec) const {
  if (!on_main_thread()) return off_main_thread("create_tray");
  return core_->backend->create_tray(std::move(spec));
}

std::optional<Tray> AppHandle::tray_by_id(const std::string& id) const {
  // The same rule as window(): the id is checked only on the main thread.
  if (on_main_thread() && !core_->backend->has_tray(id)) return std::nullopt;
  return Tray(core_, id);
}

Result<void> AppHandle::set_badge_count(std::optional<int64_t> count) const {
  return run_or_post(core_, [count](Backend& b) { return b.set_badge_count(count); });
}

bool AppHandle::tray_host_present() const {
  // Off the main thread this answers false, without asking the backend.
  if (!on_main_thread()) return false;
  return core_->backend->tray_host_present();
}

// ---- AppCore: window and run events ------------------------------------------------------------

void AppCore::on_close_requested(const std::string& label, bool& prevent) {
  // Every handler sees and may change the same WindowEvent; the backend receives prevent_close as
  // the last handler left it.
  AppHandle app = handle();
  WindowEvent event;
  for (auto& h : window_event_handlers) h(app, label, event);
  prevent = event.prevent_close;
}

void AppCore::on_page_replaced(const std::string& label) {
  // Forgets the page-side event targets registered under this label, so later emits do not script
  // the page that was replaced.
  events.forget_pages_of(label);
}

void AppCore::on_terminate_requested() {
  begin_exit(0);
}

void AppCore::on_quit_requested() {
  begin_exit(0);
}

void AppCore::begin_exit(int code) {
  auto core = self.lock();
  // With no owner left there is no loop to post to, so the process ends at once; std::_Exit runs
  // no destructors or atexit handlers.
  if (!core) std::_Exit(code);
  if (core->ended) return;
  core->backend->post([core, code] {
    // The exchange makes the posted work run only once, even when begin_exit is called several
    // times before it runs; the code from the first run wins.
    if (core->exiting.exchange(true)) return;
    core->exit_code = code;
    AppHandle app = core->handle();
    if (core->run_event_handler) core->run_event_handler(app, RunEvent::ExitRequested);
    for (auto& p : core->plugins) p->on_exit(app);
    if (core->run_event_handler) core->run_event_handler(app, RunEvent::Exit);
    // Quitting the backend ends the loop, and that makes run_and_return return exit_code.
    core->backend->quit();
  });
}

void AppCore::shut_down() {
  // The exchange makes a second call a no-op; ~App, move assignment and a failed build can each
  // call this.
  if (ended.exchange(true)) return;
  // First the threads: the tasks and jobs still queued (and what they hold) are freed, and no
  // thread of ours touches the core after this.
  runtime->stop();
  plugins.clear();
  events.clear();
  state.clear();
  // Dropping the handlers releases whatever their closures captured before the backend itself
  // goes.
  command_handler = nullptr;
  window_event_handlers.clear();
  setup_handler = nullptr;
  run_event_handler = nullptr;
  // Last the backend, with its windows, trays and the main-thread work that never ran.
  backend.reset();
}

// ---- App ---------------------------------------------------------------------------------------

App& App::operator=(App&& other) noexcept {
  if (this != &other) {
    // The core this App held is shut down before it takes the other one; the moved-from App is
    // left holding no core, so its destructor does nothing.
    if (core_) core_->shut_down();
    core_ = std::move(other.core_);
  }
  return *this;
}

App::~App() {
  if (core_) core_->shut_down();
}

// The handler is stored before the loop starts. The start-up work is posted before run(), so the
// loop runs it: set-up first, then each plugin's on_ready, then the Ready event. A set-up failure
// aborts the process.
int App::run_and_return(RunEventHandler on_run_event) {
  core_->run_event_handler = std::move(on_run_event);
  auto core = core_;
  core_->backend->post([core] {
    AppHandle app = core->handle();
    trace_mark("set-up begins");
    if (core->setup_handler) {
      if (auto ok = core->setup_handler(app); !ok) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                     ok.error().c_str());
        std::fflush(stderr);
        std::abort();
      }
    }
    trace_mark("set-up done");
    for (auto& p : core->plugins) p->on_ready(app);
    if (core->run_event_handler) core->run_event_handler(app, RunEvent::Ready);
    trace_mark("ready handled");
  });
  // Blocks until the backend quits, which the work posted by begin_exit does after storing
  // exit_code.
  core_->backend->run();
  return core_->exit_code;
}

void App::run(RunEventHandler on_run_event) {
  int code = run_and_return(std::move(on_run_event));
  // std::_Exit does not flush stdio buffers, so anything still buffered is written out here.
  std::fflush(stdout);
  std::fflush(stderr);
  // The program ends here without the teardown of ~App: a blocking job may be inside a connect
  // that only its time limit ends, and joining it would hold the exit up; the orderly exit has
  // already saved what it keeps (the services' on_exit).
  std::_Exit(code);
}

// ---- AppBuilder --------------------------------------------------------------------------------

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> p) {
  // A plugin whose name matches an earlier one replaces it in that slot: adding x, then y, then a
  // second x leaves the order new x, y.
  for (auto& existing : plugins_) {
    if (existing->name() == p->name()) {
      existing = std::move(p);
      return *this;
    }
  }
  plugins_.push_back(std::move(p));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler h) {
  command_handler_ = std::move(h);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler h) {
  // Window-event handlers accumulate, while each of the other setters keeps only its last value.
  window_event_handlers_.push_back(std::move(h));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler h) {
  setup_handler_ = std::move(h);
  return *this;
}

AppBuilder& AppBuilder::args(std::vector<std::string> a) {
  args_ = std::move(a);
  return *this;
}

AppBuilder& AppBuilder::backend(BackendFactory factory) {
  backend_factory_ = std::move(factory);
  return *this;
}

Result<App> AppBuilder::build(context::AppContext context) {
  if (!backend_factory_) return make_error("no windowing backend");
  auto core = std::make_shared<AppCore>(std::move(context));
  // The weak self-reference lets begin_exit take an owning pointer to the core from inside a
  // member function.
  core->self = core;
  core->plugins = std::move(plugins_);
  core->command_handler = std::move(command_handler_);
  core->window_event_handlers = std::move(window_event_handlers_);
  core->setup_handler = std::move(setup_handler_);
  core->args = std::move(args_);
  core->runtime = std::make_unique<Runtime>();

  // The bridge script comes first, then each plugin's non-empty page script in plugin order; the
  // backend receives them all.
  std::vector<std::string> scripts{bridge_page_script()};
  for (auto& p : core->plugins) {
    if (std::string s = p->page_script(); !s.empty()) scripts.push_back(std::move(s));
  }
  trace_mark("runtime started");
  // The backend is created once the plugins and handlers are in place in the core, and before any
  // plugin is initialised.
  auto backend = backend_factory_(BackendInit{core->context, *core, std::move(scripts)});
  if (!backend) return Error{backend.error()};
  core->backend = std::move(*backend);
  trace_mark("backend started");

  AppHandle app = core->handle();
  for (auto& p : core->plugins) {
    // Plugins are initialised in order. The first failure shuts the core down and returns an error
    // naming that plugin; the plugins after it are never initialised.
    if (auto ok = p->initialize(app); !ok) {
      std::string text =
          "failed to initialize plugin `" + std::string(p->name()) + "`: " + ok.error();
      core->shut_down();
      return make_error(std::move(text));
    }
    trace_mark("service initialised", p->name());
  }
  return App(core);
}

}  // namespace quillet::platform
