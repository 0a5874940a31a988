#include "shell_fixture.h"

#include <stdlib.h>

#include "context/app_context.h"
#include "context/page_manifest.h"
#include "platform/page_service.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "platform/plugins/os/os_plugin.h"
#include "shell/lib.h"
#include "shell/shell_state.h"

namespace quillet::fuzz {

ShellFixture& ShellFixture::get() {
  static ShellFixture fixture;
  return fixture;
}

ShellFixture::ShellFixture() {
  ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
  ::setenv("LANGUAGE", "en_US", 1);

  platform::AppBuilder builder;
  builder.plugin(std::make_unique<platform::DeepLinkPlugin>())
      .plugin(std::make_unique<platform::OsPlugin>())
      .invoke_handler(shell::dispatch_command)
      .on_window_event(shell::hide_main_on_close)
      .args({"quillet-desktop"})
      .backend(platform::fake::fake_backend_factory(record_, backend_));
  auto built = builder.build(context::generated_context(context::assemble_page_manifest()));
  require(built.ok(), "the application builds");
  app_.emplace(std::move(*built));

  // The shell's set-up without the update check: state, region capabilities, main window, tray.
  platform::AppHandle app = app_->handle();
  auto config = app.app_config_dir();
  require(config.ok(), "the configuration directory is known");
  app.manage(std::make_shared<shell::ShellState>(*config / "shell.json", shell::Prefs{}));
  require(shell::add_region_capabilities(app).ok(), "the region capabilities are added");
  platform::WindowSpec window;
  window.label = std::string(shell::kMainWindow);
  window.url = std::string(platform::kLocalPageUrl);
  require(app.create_window(std::move(window)).ok(), "the main window is made");
  require(shell::build_tray(app).ok(), "the tray is made");
  (*backend_)->run_pending();
}

std::string ShellFixture::page_call(std::string message) {
  auto reply = std::make_shared<std::string>();
  record_->host->on_page_call(platform::PageCall{
      "main", "main", std::move(message), [reply](std::string r) { *reply = std::move(r); }});
  (*backend_)->run_pending();
  return *reply;
}

std::optional<std::string> ShellFixture::deliver_deep_links(std::string payload) {
  platform::AppHandle app = app_->handle();
  shell::deep_link_handler(
      app, platform::Event{std::string(platform::kNewUrlEvent), 0, std::move(payload)});
  (*backend_)->run_pending();
  return shell::take_pending_deep_link(app);
}

}  // namespace quillet::fuzz
