// The state behind every AppHandle. Only platform code includes this file.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/app.h"

namespace quillet::platform {

struct AppCore final : BackendHost {
  explicit AppCore(context::AppContext ctx) : context(std::move(ctx)) {}

  context::AppContext context;
  mutable std::shared_mutex authority_lock;  // guards context.authority
  std::vector<std::string> args;
  ManagedState state;
  EventBus events;
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  std::vector<WindowEventHandler> window_event_handlers;
  SetupHandler setup_handler;
  RunEventHandler run_event_handler;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Backend> backend;
  std::atomic<int> exit_code{0};
  std::atomic<bool> exiting{false};
  std::atomic<bool> ended{false};  // shut_down() has run
  std::weak_ptr<AppCore> self;

  AppHandle handle() { return AppHandle(self.lock()); }

  // BackendHost
  void on_page_call(PageCall call) override;
  void on_close_requested(const std::string& label, bool& prevent) override;
  void on_page_replaced(const std::string& label) override;
  void on_terminate_requested() override;
  void on_quit_requested() override;

  void dispatch(Invoke& call);
  void begin_exit(int code);
  // Ends the application, on the main thread: joins the runtime's threads, drops the work that
  // never ran and frees the services, listeners, handlers, managed values and the backend, so that
  // nothing is left that refers back to the core. Runs once.
  void shut_down();
};

}  // namespace quillet::platform
