// The JSON text of a bridge call as the engine's serialiser wrote it, made acceptable to a strict
// reader.
#pragma once

#include <string>
#include <string_view>

namespace quillet::platform {

namespace detail {
inline bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace detail

// JSON.stringify writes a lone surrogate as a \udXXX escape, which no strict JSON reader takes; it
// becomes U+FFFD, so one stray string cannot break a call. An even run of backslashes before the
// "u" is escaped backslashes followed by plain text, and stays.
inline std::string well_formed_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    if (json[i] != '\\') {
      out += json[i++];
      continue;
    }
    std::size_t run = i;
    while (run < json.size() && json[run] == '\\') ++run;
    const std::size_t slashes = run - i;
    const std::string_view rest = json.substr(run);
    const bool surrogate =
        rest.size() >= 5 && rest[0] == 'u' && (rest[1] == 'd' || rest[1] == 'D') &&
        std::string_view("89abcdefABCDEF").find(rest[2]) != std::string_view::npos &&
        detail::is_hex(rest[3]) && detail::is_hex(rest[4]);
    if (surrogate && slashes % 2 == 1) {
      out.append(slashes - 1, '\\');
      out += "\\ufffd";
      i = run + 5;
    } else {
      out.append(slashes, '\\');
      i = run;
    }
  }
  return out;
}

}  // namespace quillet::platform
