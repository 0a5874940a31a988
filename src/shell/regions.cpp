#include "shell/regions.h"
#include "shell/url_parts.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <mutex>

namespace quillet::shell {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence that starts at `text[at]`; gives its length, or 0 when the bytes
// there are not a well-formed sequence.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  std::size_t length = c < 0x80           ? 1
                       : (c >> 5) == 0x6  ? 2
                       : (c >> 4) == 0xE  ? 3
                       : (c >> 3) == 0x1E ? 4
                                          : 0;
  if (length == 0 || at + length > text.size()) return 0;
  char32_t value = length == 1   ? c
                   : length == 2 ? (c & 0x1F)
                   : length == 3 ? (c & 0x0F)
                                 : (c & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  out = value;
  return length;
}

// A domain as the URL Standard keeps it for special schemes: ASCII, lower case, none of the
// forbidden code points, not ending in a number (such hosts are IPv4 addresses in other forms,
// which are not normalised here and so are refused).
std::optional<std::string> domain_text(std::string_view decoded) {
  if (decoded.empty()) return std::nullopt;
  std::string host;
  for (char c : decoded) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return std::nullopt;
    if (std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
    host += ascii_lower(c);
  }
  std::string_view last = host;
  if (last.ends_with('.')) last.remove_suffix(1);
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last.remove_prefix(dot + 1);
  bool numeric = !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
  if (numeric || last.starts_with("0x")) return std::nullopt;
  return host;
}

}  // namespace

std::string trim_region_url(std::string_view url) {
  std::size_t begin = 0;
  char32_t c = 0;
  while (begin < url.size()) {
    std::size_t length = decode_at(url, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = url.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(url[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t length = decode_at(url, start, c);
    if (length != end - start || !is_white_space(c)) break;
    end = start;
  }
  std::string_view rest = url.substr(begin, end - begin);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return std::string(rest);
}

std::vector<Region> builtin_regions(std::span<const context::RegionSetting> settings) {
  std::vector<Region> regions;
  regions.reserve(settings.size());
  for (const auto& setting : settings) {
    regions.push_back(Region{std::string(setting.id), trim_region_url(setting.url)});
  }
  return regions;
}

std::vector<Region> builtin_regions() {
  return builtin_regions(context::build_settings().regions);
}

std::optional<Region> resolve_selected_region(ShellState& state, const std::vector<Region>& table) {
  std::optional<std::string> stored = copy_prefs(state).region;  // the lock is not held below
  if (stored) {
    for (const auto& region : table) {
      if (region.id == *stored) return region;
    }
    return std::nullopt;
  }
  if (table.size() == 1) return table.front();
  return std::nullopt;
}

std::optional<Region> resolve_selected_region(ShellState& state) {
  return resolve_selected_region(state, builtin_regions());
}

std::optional<std::string> url_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string_view scheme = url.substr(0, colon);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    bool digit = c >= '0' && c <= '9';
    if (!alpha(c) && !digit && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lower(scheme);
}

std::optional<std::string> region_origin(std::string_view text) {
  auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  std::string_view rest = text.substr(scheme->size() + 1);
  auto fallback = default_port(*scheme);
  if (!fallback) {
    if (*scheme == "blob") {
      // A blob URL shares the origin of the http(s) URL inside it; any other is opaque.
      auto inner = url_scheme(rest);
      if (inner && (*inner == "http" || *inner == "https")) {
        if (auto origin = region_origin(rest)) return origin;
      }
    }
    return std::string("null");
  }
  // The origin depends on the scheme and the authority only, so only they are parsed: path,
  // query and fragment may hold characters that the URL Standard keeps but RFC 3986 refuses.
  if (!rest.starts_with("//")) return std::nullopt;
  std::size_t authority_end = rest.find_first_of("/?#\\", 2);
  std::string head = *scheme + ":" + std::string(rest.substr(0, authority_end));
  auto parsed = boost::urls::parse_uri(head);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& url = *parsed;
  std::optional<std::uint32_t> port;
  if (!explicit_port(url, port)) return std::nullopt;
  std::string host;
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
      host = url.host_ipv4_address().to_string();
      break;
    case boost::urls::host_type::ipv6:
      host = "[" + url.host_ipv6_address().to_string() + "]";
      break;
    case boost::urls::host_type::name: {
      auto domain = domain_text(url.host_name());
      if (!domain) return std::nullopt;
      host = std::move(*domain);
      break;
    }
    default:
      return std::nullopt;
  }
  std::string origin = *scheme + "://" + host;
  if (port && *port != *fallback) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace quillet::shell
