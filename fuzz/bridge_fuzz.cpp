// The command bridge with the shell's commands on the headless backend: the input is the call's
// message text ({cmd, args, origin, url, top}) as a page could shape it. Every call is answered
// with a reply the page can read: {"ok":true,"value":…} or {"ok":false,"error":"…"}. With
// QUILLET_FUZZ_SHOW set, each reply is printed (for replaying an input).
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "shell_fixture.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& fixture = fuzz::ShellFixture::get();
  const std::string reply = fixture.page_call(std::string(fuzz::as_text(data, size)));
  static const bool show = std::getenv("QUILLET_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "reply: %s\n", reply.c_str());
  if (reply.empty()) return 0;  // a probe still running answers later
  const auto answer = nlohmann::json::parse(reply, nullptr, false);
  fuzz::require(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean(),
                "the reply is an object with ok");
  if (answer["ok"] == false) {
    fuzz::require(answer.contains("error") && answer["error"].is_string(),
                  "a refusal carries its text");
  } else {
    fuzz::require(answer.contains("value"), "a result carries its value");
  }
  return 0;
}
