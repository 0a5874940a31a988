/*
 * Shows a count on the main tray's tooltip and title, in the language is_zh picks, and as a
 * launcher badge while the main window exists.
 */
#include "shell/badge_text.h"
#include "shell/language.h"
#include "shell/lib.h"

namespace quillet::shell {

void set_badge(AppHandle& app, uint32_t count) {
  if (auto tray = main_tray(app)) {
    bool zh = is_zh();
    (void)tray->set_tooltip(badge_tooltip(count, zh));
    (void)tray->set_title(badge_title(count));
  }
  if (app.window(std::string(kMainWindow))) (void)app.set_badge_count(launcher_count(count));
}

}  // namespace quillet::shell
