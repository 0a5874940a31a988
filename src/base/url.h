// The program's one model of URLs and their origins, after the URL Standard (WHATWG). The access
// check matches page URLs in this form against its URL patterns, and the navigation rule compares
// the origins it gives; both therefore always agree on which origin a URL has.
//
// It reads URLs in the form the engine serialises them (location.href, the URI of a request) and
// normalises what an origin is made of as the Standard does: the scheme and, for the special
// schemes, the host in ASCII lower case, a percent-encoded host decoded, IPv6 addresses in their
// shortest form, a port with leading zeros read as a number and the scheme's default port
// dropped, "\" read as "/" in special URLs. Where the Standard would first rewrite the text in
// ways this model does not (strip surrounding spaces, drop tabs and newlines, percent-encode
// control characters in a host, map a non-ASCII host through IDNA, read an IPv4 address in short,
// octal or hex form, make up for missing or extra slashes), the text does not parse: it has no
// origin and matches no pattern. Path, query and fragment are kept as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The URL Standard's special schemes.
inline constexpr std::array<std::string_view, 6> kSpecialSchemes{"ftp",   "file", "http",
                                                                 "https", "ws",   "wss"};

// Whether `scheme` (in lower case) is one of the special schemes.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme given in lower case (http, ws 80; https, wss 443; ftp 21);
// none for "file" and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// A URL split into the components of the URL Standard.
struct UrlParts {
  std::string scheme;    // ASCII lower case, without ":"
  std::string username;  // as written
  std::string password;  // as written
  // None when the URL has no authority ("mailto:x", "about:blank"). Otherwise the host as the
  // Standard serialises it: for a special scheme a domain in lower case, a dotted IPv4 address
  // or a bracketed IPv6 address (never empty, except "" for a file URL's local host); for other
  // schemes the text as written, or a bracketed IPv6 address.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent, empty or the scheme's default
  std::string path;                   // "/" at least for a special scheme
  std::string query;                  // without "?"; "" when none
  std::string fragment;               // without "#"; "" when none

  bool operator==(const UrlParts&) const = default;
};

// The scheme of a text in lower case: an ASCII letter, then letters, digits, "+", "-" or ".",
// before the first ":". None when the text does not begin with one.
std::optional<std::string> url_scheme(std::string_view text);

// The URL in `text`, or none when it does not parse (see above).
std::optional<UrlParts> parse_url(std::string_view text);

// The ASCII serialisation of the URL's origin: scheme "://" host, and ":" port when the URL has
// a port other than the default, for the schemes http, https, ws, wss and ftp; for a blob URL the
// origin of the http(s) URL in its path; "null" (an opaque origin) for anything else.
std::string url_origin(const UrlParts& url);

// The origin of the URL in `text`; none when the text does not parse.
std::optional<std::string> url_origin(std::string_view text);

// The port number written in `digits` (ASCII digits only, leading zeros allowed); none when it is
// empty, holds anything else or is above 65535.
std::optional<std::uint16_t> parse_port(std::string_view digits);

}  // namespace quillet
