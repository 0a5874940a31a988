// Small pieces of URL handling that the region, probe and language rules share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/url/url_view.hpp>

namespace quillet::shell {

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The default port of the URL Standard's special schemes (given in lower case).
inline std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The explicit port of a URL, absent when none or empty; false when it is above 65535.
inline bool explicit_port(const boost::urls::url_view& url, std::optional<std::uint32_t>& port) {
  port.reset();
  if (!url.has_port() || url.port().empty()) return true;
  std::uint32_t value = 0;
  for (char c : url.port()) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  port = value;
  return true;
}

}  // namespace quillet::shell
