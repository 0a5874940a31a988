/*
 * Splits an absolute URL into the components the URL standard serializes, by slicing the text
 * rather than fully parsing it. split_page_url cuts off the scheme, then the fragment, then the
 * query, then an authority after "//", and the rest becomes the path. The special-scheme table
 * decides whether the host is lower-cased, which port counts as the default and is dropped, and
 * whether an empty path becomes "/". User info, host and path are kept as they appear, without
 * percent-decoding or host validation.
 */
#include "acl/page_url.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace quillet::acl {
namespace {

// The URL standard's special schemes with their default ports; file has none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpecialSchemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool valid_scheme(std::string_view scheme) {
  // A scheme must start with a letter and hold only letters, digits, '+', '-' and '.'. So
  // "1http:x" fails, as does "/a:b", whose first ':' comes after a '/'.
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return true;
  }
  return false;
}

std::string_view default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return port;
  }
  return {};
}

std::optional<UrlComponents> split_page_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  UrlComponents out;
  out.protocol = lower(url.substr(0, colon));
  const bool special = is_special_scheme(out.protocol);
  std::string_view rest = url.substr(colon + 1);

  // The fragment is cut off before the query, so a '?' inside it stays in hash: "a:b#c?d" gives
  // hash "c?d" and no search.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    out.hash = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
    out.search = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t path_start = rest.find('/');
    std::string_view authority = rest.substr(0, path_start);
    rest = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    // rfind keeps any earlier '@' in the user info: "//u@x@h" gives username "u@x" and host "h".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      const std::size_t split = userinfo.find(':');
      out.username = userinfo.substr(0, split);
      if (split != std::string_view::npos) out.password = userinfo.substr(split + 1);
    }
    // The port follows the last ":" outside an IPv6 literal's brackets.
    std::string_view host = authority;
    std::string_view port;
    // In "[::1]:8080" the last ':' comes after ']', so the port is 8080. In "[::1]" the last ':'
    // is inside the brackets, and no port is split off.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    out.hostname = special ? lower(host) : std::string(host);
    if (!port.empty()) {
      unsigned long number = 0;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
      // Anything but plain decimal digits up to 65535 makes the whole URL fail. Leading zeros
      // vanish in the round trip, so "0080" becomes "80".
      if (ec != std::errc() || end != port.data() + port.size() || number > 65535) {
        return std::nullopt;
      }
      out.port = std::to_string(number);
      // Compared after normalising: an https URL with ":443" or ":0443" ends up with port "".
      if (out.port == default_port(out.protocol)) out.port.clear();
    }
    if (rest.empty() && special) rest = "/";
  }
  out.pathname = rest;
  return out;
}

}  // namespace quillet::acl
