/*
 * Builds update-service URLs by replacing placeholders with values, then parses the result with
 * Boost.URL, either to normalize it or to require https. endpoint_url and require_https each
 * substitute and parse on their own, starting from the raw endpoint text, so neither depends on
 * the other having run.
 */
#include "platform/plugins/updater/endpoint.h"

#include <array>
#include <utility>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace quillet::platform::updater {

namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again and the loop ends. Example: from "ab" and to "abab" turn "ab" into "abab" in one
// pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version) {
    const auto byte = static_cast<unsigned char>(ch);
    // Space (0x20) and other printable ASCII pass through unchanged. Example: "1.0.0+build"
    // becomes "1.0.0%2Bbuild", since 0x2B gives the digits '2' and 'B'.
    if (byte < 0x20 || byte == '+' || byte >= 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string substitute_placeholders(std::string_view endpoint, const EndpointValues& values) {
  const std::string version = encode_version(values.current_version);
  // The pairs are applied in table order, each over the whole string, so the forms with "{" and
  // "}" encoded as %7B and %7D are replaced before the plain ones. Only the version is encoded;
  // target, arch and bundle_type go in as given.
  const std::array<std::pair<std::string_view, std::string_view>, 8> table{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", values.target},
      {"%7B%7Barch%7D%7D", values.arch},
      {"%7B%7Bbundle_type%7D%7D", values.bundle_type},
      {"{{current_version}}", version},
      {"{{target}}", values.target},
      {"{{arch}}", values.arch},
      {"{{bundle_type}}", values.bundle_type},
  }};
  std::string url(endpoint);
  for (const auto& [from, to] : table) replace_all(url, from, to);
  return url;
}

bool is_url(std::string_view url) {
  return boost::urls::parse_uri(url).has_value();
}

bool is_https_url(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https;
}

Result<std::string> endpoint_url(std::string_view endpoint, const EndpointValues& values) {
  const std::string text = substitute_placeholders(endpoint, values);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return make_error("invalid updater endpoint URL `" + text + "`");
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  return std::string(url.buffer());
}

Result<void> require_https(std::string_view endpoint, const EndpointValues& values) {
  const std::string text = substitute_placeholders(endpoint, values);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return make_error("invalid updater endpoint URL `" + text + "`");
  // scheme_id matches the scheme without regard to case, so "HTTPS:" is accepted as well.
  if (parsed->scheme_id() != boost::urls::scheme::https) {
    return make_error("The configured updater endpoint must use the `https` protocol.");
  }
  return {};
}

}  // namespace quillet::platform::updater
