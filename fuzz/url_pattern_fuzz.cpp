// URL patterns of capabilities, matched against page URLs. The input is a pattern and a URL on
// two lines; with a first byte of '\x01' it is instead the eight component patterns, one a line.
// Every component's quick forms (any text, one exact text) must agree with its regular expression
// on URLs in UTF-8. When the pattern text is a plain origin, the capability pattern made from it
// must match exactly the URLs whose origin the navigation rule reads as that origin.
#include <re2/re2.h>

#include "acl/url_pattern.h"
#include "base/ascii.h"
#include "base/url.h"
#include "base/utf8.h"
#include "fuzz_support.h"

using namespace quillet;

namespace {

// An origin in serialised form whose host holds no character of the pattern syntax.
bool is_plain_origin(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme == "blob" || url_origin(*url) != text) return false;
  for (char c : *url->host) {
    if (!is_ascii_alnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

// The access check's answer for a page of capability `origin` and the navigation rule's origin of
// the same URL agree. Blob URLs are left out: patterns match the URL itself, not the origin inside.
void check_origin(std::string_view origin, std::string_view url) {
  if (!is_plain_origin(origin)) return;
  const auto pattern = acl::UrlPattern::from_capability_url(origin);
  fuzz::require(pattern.ok(), "a plain origin makes a capability pattern");
  const auto parts = parse_url(url);
  if (parts && parts->scheme == "blob") return;
  fuzz::require(pattern->matches(url) == (parts && url_origin(*parts) == origin),
                "the pattern of an origin matches exactly the URLs of that origin");
}

void check_component(const acl::UrlPattern::Component& component, std::string_view text) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 regexp(component.regexp(), options);
  fuzz::require(regexp.ok(), "a component's regular expression compiles");
  fuzz::require(component.matches(text) == RE2::FullMatch(text, regexp),
                "a component matches exactly what its regular expression matches");
}

void check(const acl::UrlPattern& pattern, std::string_view url) {
  const bool whole = pattern.matches(url);
  const auto parts = parse_url(url);
  fuzz::require(!whole || parts, "only a URL that parses can match");
  if (!parts) return;
  fuzz::require(whole == pattern.matches(*parts), "the text and its parts match alike");
  // The engine serializes page URLs in ASCII; the regular expressions read UTF-8, so for other
  // bytes only the quick forms answer.
  if (!is_valid_utf8(url)) return;
  check_component(pattern.protocol(), parts->scheme);
  check_component(pattern.username(), parts->username);
  check_component(pattern.password(), parts->password);
  check_component(pattern.hostname(), parts->host.value_or(""));
  check_component(pattern.port(), parts->port ? std::to_string(*parts->port) : std::string());
  check_component(pattern.pathname(), parts->path);
  check_component(pattern.search(), parts->query);
  check_component(pattern.hash(), parts->fragment);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (text.starts_with('\x01')) {
    const auto fields = fuzz::split(text.substr(1), "\n");
    acl::UrlPatternInit init;
    std::optional<std::string>* slots[] = {&init.protocol, &init.username, &init.password,
                                           &init.hostname, &init.port,     &init.pathname,
                                           &init.search,   &init.hash};
    for (std::size_t i = 0; i < 8 && i < fields.size(); ++i) {
      if (fields[i] != "-") *slots[i] = std::string(fields[i]);
    }
    const std::string_view url = fields.size() > 8 ? fields[8] : std::string_view();
    if (auto pattern = acl::UrlPattern::create(std::move(init))) check(*pattern, url);
    return 0;
  }

  const auto fields = fuzz::split(text, "\n");
  const std::string_view pattern_text = fields[0];
  const std::string_view url = fields.size() > 1 ? fields[1] : pattern_text;
  if (auto init = acl::parse_constructor_string(pattern_text)) {
    fuzz::require(init->protocol.has_value(), "a constructor string without a protocol is refused");
    if (auto pattern = acl::UrlPattern::create(std::move(*init))) check(*pattern, url);
  }
  if (auto pattern = acl::UrlPattern::from_capability_url(pattern_text)) check(*pattern, url);
  check_origin(pattern_text, url);
  if (auto origin = url_origin(url)) check_origin(*origin, url);
  return 0;
}
