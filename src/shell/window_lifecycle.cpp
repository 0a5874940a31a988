#include "shell/lib.h"

namespace quillet::shell {

void reveal_main_window(const AppHandle& app) {
  auto reveal = [app] {
    auto window = app.window(std::string(kMainWindow));
    if (!window) return;
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  };
  if (app.on_main_thread()) {
    reveal();
  } else {
    app.run_on_main(reveal);
  }
}

void hide_main_on_close(AppHandle& app, const std::string& label, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::CloseRequested || label != kMainWindow) return;
  event.prevent_close = true;
  // Without a tray host there is no icon to bring a hidden window back from: closing quits,
  // through the same orderly exit as the tray's Quit.
  if (!app.tray_host_present()) {
    app.exit(0);
    return;
  }
  if (auto window = app.window(label)) (void)window->hide();
}

void reveal_on_reopen(AppHandle& app, platform::RunEvent event) {
  if (event == platform::RunEvent::Reopen) reveal_main_window(app);
}

void on_second_instance(AppHandle& app, const std::vector<std::string>&, const std::string&) {
  reveal_main_window(app);
}

}  // namespace quillet::shell
