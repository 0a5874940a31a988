// The shell on the headless backend as the shell's unit tests make it (tests/support/shell_app.h),
// with the OS service, made and set up once per fuzzing process. Its update check asks nothing:
// the fuzzing program runs from no application directory it could replace, and the build
// variant's endpoint is a loopback port where nothing listens.
#pragma once

#include <optional>
#include <string>

#include "support/shell_app.h"

namespace quillet::fuzz {

class ShellFixture {
 public:
  static ShellFixture& get();

  // Hands `call` to the bridge as a call from window "main" and runs the main thread's queue;
  // gives the reply text (empty when there was none yet).
  std::string page_call(const testing::BridgeCall& call) { return shell_.page_call(call); }

  // Hands `payload` to the shell's handler of the deep-link service's event and gives the link
  // the shell kept, taking it out again.
  std::optional<std::string> deliver_deep_links(std::string payload);

 private:
  ShellFixture();

  shell::testing::ShellApp shell_{{.os_service = true}};
};

}  // namespace quillet::fuzz
