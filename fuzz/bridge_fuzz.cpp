// The command bridge with the shell's commands on the headless backend: the input is a call as the
// web-process extension sends it, its fields on lines of their own (command, origin, address,
// "1" for the top frame) and the rest the arguments' JSON text, as a page could shape them. Every
// call is answered with a reply the page can read: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}. With QUILLET_FUZZ_SHOW set, each reply is printed (for replaying an
// input).
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "shell_fixture.h"

using namespace quillet;

namespace {

// The four lines that begin `text` as fields, and what follows them as the arguments.
testing::BridgeCall call_of(std::string_view text) {
  std::string_view fields[4];
  for (auto& field : fields) {
    const auto end = text.find('\n');
    field = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return {std::string(fields[0]), std::string(text), std::string(fields[1]), std::string(fields[2]),
          fields[3] == "1"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& fixture = fuzz::ShellFixture::get();
  const std::string reply = fixture.page_call(call_of(fuzz::as_text(data, size)));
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
