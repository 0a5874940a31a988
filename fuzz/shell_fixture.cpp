/*
 * Keeps one shell per fuzzing process, set up on first use by get(); each delivery runs the
 * shell's deep-link handler, then the main queue, then takes out the kept link.
 */
#include "shell_fixture.h"

#include "fuzz_support.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"
#include "shell/lib.h"

namespace quillet::fuzz {

ShellFixture& ShellFixture::get() {
  static ShellFixture fixture;
  return fixture;
}

ShellFixture::ShellFixture() {
  require(shell_.setup().ok(), "the shell sets up");
  shell_.backend().run_pending();
}

std::optional<std::string> ShellFixture::deliver_deep_links(std::string payload) {
  platform::AppHandle app = shell_.handle();
  shell::deep_link_handler(
      app, platform::Event{std::string(platform::kNewUrlEvent), 0, std::move(payload)});
  // Work the handler queued must run before the pending link is read.
  shell_.backend().run_pending();
  return shell::take_pending_deep_link(app);
}

}  // namespace quillet::fuzz
