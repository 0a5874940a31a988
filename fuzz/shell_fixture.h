// The shell on the headless backend, made once per fuzzing process: the shell's commands and its
// deep-link handler, the deep-link and OS services, the main window and tray, a private
// configuration directory. Nothing here starts the update check or reaches past loopback.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "platform/app.h"
#include "platform/fake/fake_backend.h"

namespace quillet::fuzz {

class ShellFixture {
 public:
  static ShellFixture& get();

  // Hands `message` to the bridge as a call from window "main" and runs the main thread's queue;
  // gives the reply text (empty when there was none yet).
  std::string page_call(std::string message);

  // Hands `payload` to the shell's handler of the deep-link service's event and gives the link
  // the shell kept, taking it out again.
  std::optional<std::string> deliver_deep_links(std::string payload);

 private:
  ShellFixture();

  TempDir dir_;
  std::shared_ptr<platform::fake::FakeRecord> record_ =
      std::make_shared<platform::fake::FakeRecord>();
  std::shared_ptr<platform::fake::FakeBackend*> backend_ =
      std::make_shared<platform::fake::FakeBackend*>(nullptr);
  std::optional<platform::App> app_;
};

}  // namespace quillet::fuzz
