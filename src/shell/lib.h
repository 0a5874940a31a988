// The desktop shell: its entry, set-up, page commands, window lifecycle, navigation policy, tray,
// deep links and update check. Each operation lives in the file named after it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/app.h"
#include "platform/plugins/single_instance/listening_socket.h"

namespace quillet::shell {

using platform::AppHandle;
using platform::Invoke;

// Runs the program once its entry has answered what needs no GUI (launch.h): assembles the
// application with the process's arguments on the backend that start_backend begins (the entry
// picks the platform), the single-instance service taking over the socket that the entry
// acquired, and runs its event loop; never returns.
[[noreturn]] void run(std::vector<std::string> args,
                      std::optional<platform::single_instance::ListeningSocket> acquired,
                      const platform::BackendStarter& start_backend);
// The application builder with the shell's eight services, in order, its handlers and backend.
// Without an acquired socket the single-instance service takes the guard itself when the
// application is built.
platform::AppBuilder shell_app_builder(
    platform::BackendFactory backend,
    std::optional<platform::single_instance::ListeningSocket> acquired = std::nullopt);
// Builds the application, or ends the program with the reason on standard error and status 1.
platform::App build_app_or_exit(platform::AppBuilder& builder, context::AppContext context);

// Set-up, once, when the event loop is ready.
Result<void> setup_shell(AppHandle& app);
Result<void> add_region_capabilities(AppHandle& app);

// Page commands.
bool dispatch_command(AppHandle& app, Invoke& call);
Result<platform::Json> get_shell_config(AppHandle& app);
Result<void> choose_region(AppHandle& app, const std::string& region);
Result<void> open_workbench(AppHandle& app);
void set_badge(AppHandle& app, uint32_t count);
std::optional<std::string> take_pending_deep_link(AppHandle& app);
void probe_workbench(AppHandle app, platform::Responder responder);

// Main window lifecycle.
inline constexpr std::string_view kMainWindow = "main";
void reveal_main_window(const AppHandle& app);
// A close of the main window hides it while a tray host shows the tray icon, and quits (code 0,
// the orderly exit) when there is none.
void hide_main_on_close(AppHandle& app, const std::string& label, platform::WindowEvent& event);
void reveal_on_reopen(AppHandle& app, platform::RunEvent event);
void on_second_instance(AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// Navigation and new windows of the main window.
bool navigation_policy(const AppHandle& app, const std::string& url,
                       const std::vector<std::string>& allowed_origins);
void new_window_policy(const AppHandle& app, const std::string& url);

// Tray.
inline constexpr std::string_view kMainTray = "main-tray";
inline constexpr std::string_view kTrayStatusEvent = "desktop://tray-status";
Result<void> build_tray(AppHandle& app);
void on_tray_menu_event(AppHandle& app, const platform::MenuEvent& event);
void on_tray_icon_event(AppHandle& app, const platform::TrayIconEvent& event);
Result<void> emit_tray_status(AppHandle& app, const std::string& status);
std::optional<platform::Tray> main_tray(const AppHandle& app);

// Deep links.
inline constexpr std::string_view kDeepLinkEvent = "desktop://deep-link";
void deep_link_handler(AppHandle& app, const platform::Event& event);

// Update check.
void update_check_task(AppHandle app);

}  // namespace quillet::shell
