#include "base/url.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace quillet {
namespace {

constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// C0 control characters and DEL: never part of a serialised URL.
constexpr bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// The Standard's forbidden host code points (the controls among them are refused earlier).
constexpr bool is_forbidden_host(char c) {
  return std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// An IPv6 address as the Standard parses it (the text between the brackets), serialised in its
// shortest form: lower-case hex, the first longest run of two or more zero pieces as "::".
std::optional<std::string> ipv6_host(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  auto c = [&](std::size_t i = 0) { return at + i < input.size() ? input[at + i] : '\0'; };
  auto done = [&] { return at >= input.size(); };

  if (c() == ':') {
    if (c(1) != ':') return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (!done()) {
    if (piece == 8) return std::nullopt;
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !done() && hex_value(c()) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(c()));
      ++at;
      ++length;
    }
    if (c() == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0 || piece > 6) return std::nullopt;
      at -= length;
      int numbers_seen = 0;
      while (!done()) {
        if (numbers_seen > 0) {
          if (c() != '.' || numbers_seen >= 4) return std::nullopt;
          ++at;
        }
        if (!is_ascii_digit(c())) return std::nullopt;
        std::optional<unsigned> part;
        while (is_ascii_digit(c())) {
          const auto digit = static_cast<unsigned>(c() - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            return std::nullopt;
          } else {
            *part = *part * 10 + digit;
          }
          if (*part > 255) return std::nullopt;
          ++at;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++at;
      if (done()) return std::nullopt;
    } else if (!done()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of zero pieces, if it is longer than one.
  std::optional<std::size_t> run_start;
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > run_length) {
      run_start = i;
      run_length = end - i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (address[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out += kHex[digit];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Whether the Standard reads a domain as an IPv4 address: its last label (after one trailing
// dot) is all digits or a hex number "0x...".
bool ends_in_number(std::string_view domain) {
  if (domain.ends_with('.') && domain.size() > 1) domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && all_digits(last)) return true;
  return last.starts_with("0x") &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; });
}

// An IPv4 address in the one form that serialises as written: four decimal numbers up to 255
// without leading zeros. Short, octal and hex forms and a trailing dot are refused.
std::optional<std::string> ipv4_host(std::string_view domain) {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view part = domain.substr(start, dot - start);
    if (part.empty() || part.size() > 3 || !all_digits(part)) return std::nullopt;
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255) return std::nullopt;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts != 4) return std::nullopt;
  return std::string(domain);
}

// The host of a special URL: percent-decoded, ASCII only, lower case, no forbidden code point.
std::optional<std::string> special_host(std::string_view input) {
  std::string domain;
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_control(c) || c == '%' || is_forbidden_host(c)) return std::nullopt;
    domain += ascii_lower(c);
  }
  if (domain.empty()) return std::nullopt;
  if (ends_in_number(domain)) return ipv4_host(domain);
  return domain;
}

// The host of a URL as the Standard parses it; `input` is not empty.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return ipv6_host(input.substr(1, input.size() - 2));
  }
  if (special) return special_host(input);
  // An opaque host is kept as written; one that the Standard would percent-encode is refused.
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80 || is_control(c) || is_forbidden_host(c)) {
      return std::nullopt;
    }
  }
  return std::string(input);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(), scheme) != kSpecialSchemes.end();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<std::string> url_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!is_ascii_alpha(scheme[0])) return std::nullopt;
  for (char c : scheme) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  return ascii_lower(scheme);
}

std::optional<UrlParts> parse_url(std::string_view text) {
  if (text.empty() || static_cast<unsigned char>(text.front()) <= 0x20 ||
      static_cast<unsigned char>(text.back()) <= 0x20 ||
      std::any_of(text.begin(), text.end(), is_control)) {
    return std::nullopt;
  }
  auto scheme = url_scheme(text);
  if (!scheme) return std::nullopt;
  UrlParts url;
  url.scheme = std::move(*scheme);
  const bool special = is_special_scheme(url.scheme);
  std::string_view rest = text.substr(url.scheme.size() + 1);

  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t query = rest.find('?'); query != std::string_view::npos) {
    url.query = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authority_end = rest.find_first_of(special ? "/\\" : "/");
    std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

    if (url.scheme == "file") {
      // A file URL has neither credentials nor a port: "@" and ":" are refused as host text.
      if (authority.empty()) {
        url.host = "";
      } else {
        url.host = parse_host(authority, true);
        if (!url.host) return std::nullopt;
        if (*url.host == "localhost") url.host = "";
      }
    } else {
      if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (authority.empty()) return std::nullopt;
        const std::size_t colon = userinfo.find(':');
        url.username = userinfo.substr(0, colon);
        if (colon != std::string_view::npos) url.password = userinfo.substr(colon + 1);
      }
      // The port follows the first ":" outside an IPv6 address's brackets.
      std::size_t port_colon = std::string_view::npos;
      bool in_brackets = false;
      for (std::size_t i = 0; i < authority.size() && port_colon == std::string_view::npos; ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) port_colon = i;
      }
      const std::string_view host = authority.substr(0, port_colon);
      if (host.empty()) {
        if (special || port_colon != std::string_view::npos) return std::nullopt;
        url.host = "";
      } else {
        url.host = parse_host(host, special);
        if (!url.host) return std::nullopt;
      }
      if (port_colon != std::string_view::npos && port_colon + 1 < authority.size()) {
        url.port = parse_port(authority.substr(port_colon + 1));
        if (!url.port) return std::nullopt;
        if (url.port == default_port(url.scheme)) url.port.reset();
      }
    }
  } else if (special) {
    return std::nullopt;
  }

  url.path = rest;
  if (special) {
    std::replace(url.path.begin(), url.path.end(), '\\', '/');
    if (url.path.empty()) url.path = "/";
  }
  return url;
}

std::string url_origin(const UrlParts& url) {
  if (url.scheme == "blob") {
    // A blob URL shares the origin of the http(s) URL inside it; any other is opaque.
    auto inner = parse_url(url.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return url_origin(*inner);
    return "null";
  }
  if (!default_port(url.scheme) || !url.host) return "null";
  std::string origin = url.scheme + "://" + *url.host;
  if (url.port) origin += ":" + std::to_string(*url.port);
  return origin;
}

std::optional<std::string> url_origin(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  return url_origin(*url);
}

}  // namespace quillet
