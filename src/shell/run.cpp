/*
 * Starts the shell. A pthread with an 8 MiB stack builds the application context from the page
 * manifest. Meanwhile the main thread starts the backend and assembles the builder with its
 * plugins and callbacks. run then joins the thread, builds the app (exiting on failure) and runs
 * it until it ends.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os_error.h"
#include "context/app_context.h"
#include "context/build_config.h"
#include "context/build_settings.h"
#include "platform/plugins/autostart/autostart_plugin.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "platform/plugins/notification/notification_plugin.h"
#include "platform/plugins/opener/opener_plugin.h"
#include "platform/plugins/os/os_plugin.h"
#include "platform/plugins/single_instance/single_instance_plugin.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "platform/plugins/window_state/window_state_plugin.h"
#include "platform/trace.h"
#include "shell/lib.h"

namespace quillet::shell {

namespace {

constexpr size_t kConfigStackSize = 8 * 1024 * 1024;

// Held on the heap and passed to the thread by address. The thread fills result, and join reads it
// only after pthread_join returns.
struct ContextJob {
  context::PageManifest pages;
  std::optional<context::AppContext> result;
};

// The configuration thread: builds the application context with an 8 MiB stack while the main
// thread does what needs no context; join() waits for it and takes the context.
class ContextBuild {
 public:
  explicit ContextBuild(context::PageManifest pages)
      : job_(std::make_unique<ContextJob>(ContextJob{std::move(pages), std::nullopt})) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack size must be on the attributes before pthread_create; the attributes can be
    // destroyed once the thread exists.
    pthread_attr_setstacksize(&attr, kConfigStackSize);
    int rc = pthread_create(
        &thread_, &attr,
        [](void* p) -> void* {
          auto* j = static_cast<ContextJob*>(p);
          j->result.emplace(context::generated_context(std::move(j->pages)));
          return nullptr;
        },
        job_.get());
    pthread_attr_destroy(&attr);
    // Without the thread there is no context to build the app from, so the process aborts.
    if (rc != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                   os_error_message(rc).c_str());
      std::abort();
    }
  }
  ContextBuild(const ContextBuild&) = delete;
  ContextBuild& operator=(const ContextBuild&) = delete;

  // Call once: result holds a value only after the thread's function has returned, which
  // pthread_join waits for.
  context::AppContext join() {
    pthread_join(thread_, nullptr);
    return std::move(*job_->result);
  }

 private:
  std::unique_ptr<ContextJob> job_;
  pthread_t thread_{};
};

}  // namespace

platform::AppBuilder shell_app_builder(
    platform::BackendFactory backend,
    std::optional<platform::single_instance::ListeningSocket> acquired) {
  platform::AppBuilder builder;
  const auto& settings = context::build_settings();
  std::string pubkey(settings.update_pubkey);
  // The guard takes over the socket the caller already acquired when there is one; otherwise it is
  // built from on_second_instance alone.
  auto guard = acquired ? std::make_unique<platform::SingleInstancePlugin>(on_second_instance,
                                                                           std::move(*acquired))
                        : std::make_unique<platform::SingleInstancePlugin>(on_second_instance);
  builder.plugin(std::move(guard))
      .plugin(std::make_unique<platform::DeepLinkPlugin>())
      .plugin(std::make_unique<platform::NotificationPlugin>())
      .plugin(std::make_unique<platform::OsPlugin>())
      .plugin(std::make_unique<platform::OpenerPlugin>())
      .plugin(std::make_unique<platform::WindowStatePlugin>())
      .plugin(std::make_unique<platform::AutostartPlugin>())
      .plugin(std::make_unique<platform::UpdaterPlugin>(pubkey,
                                                        std::string(settings.update_trust_file)))
      .invoke_handler(dispatch_command)
      .on_window_event(hide_main_on_close)
      .setup(setup_shell)
      .backend(std::move(backend));
  return builder;
}

platform::App build_app_or_exit(platform::AppBuilder& builder, context::AppContext context) {
  // On failure the error is printed and both streams are flushed by hand, because _Exit skips
  // atexit handlers and static destructors.
  auto app = builder.build(std::move(context));
  if (!app) {
    // What the build had made is freed by now (the single-instance socket's file is gone).
    std::fprintf(stderr, "error while building QUILLET desktop: %s\n", app.error().c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  return std::move(*app);
}

void run(std::vector<std::string> args,
         std::optional<platform::single_instance::ListeningSocket> acquired,
         const platform::BackendStarter& start_backend) {
  platform::trace_mark("run");
  // The context build starts first so that it overlaps the backend start and the builder setup
  // below.
  ContextBuild building(context::assemble_page_manifest());
  // Meanwhile: the backend's start that needs only the identifier (the display, the web engine).
  // A display that cannot be opened is reported when the application is built.
  platform::AppBuilder builder =
      shell_app_builder(start_backend(context::build_settings().identifier), std::move(acquired));
  builder.args(std::move(args));
  // Blocks until the context thread ends; the builder is complete by then.
  context::AppContext ctx = building.join();
  platform::trace_mark("context built");
  platform::App app = build_app_or_exit(builder, std::move(ctx));
  platform::trace_mark("application built");
  app.run(reveal_on_reopen);
}

}  // namespace quillet::shell
