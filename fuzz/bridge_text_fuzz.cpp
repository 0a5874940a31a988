// The web-process extension's repair of a bridge call's JSON text: the input is any text. No
// escape of a lone surrogate survives it, a text without one comes out unchanged, and a text the
// strict reader takes is still taken after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/gtk/web_extension/well_formed_json.h"

namespace {

// Whether `text` holds the escape of a surrogate (an odd run of backslashes, then uD800-uDFFF).
bool has_surrogate_escape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') continue;
    std::size_t run = i;
    while (run < text.size() && text[run] == '\\') ++run;
    std::string_view rest = text.substr(run);
    if ((run - i) % 2 == 1 && rest.size() >= 5 && rest[0] == 'u' &&
        (rest[1] == 'd' || rest[1] == 'D') &&
        std::string_view("89abcdefABCDEF").find(rest[2]) != std::string_view::npos &&
        quillet::platform::detail::is_hex(rest[3]) && quillet::platform::detail::is_hex(rest[4])) {
      return true;
    }
    i = run - 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string out = quillet::platform::well_formed_json(input);
  if (has_surrogate_escape(out)) std::abort();
  if (!has_surrogate_escape(input) && out != input) std::abort();
  if (nlohmann::json::accept(input) && !nlohmann::json::accept(out)) std::abort();
  return 0;
}
