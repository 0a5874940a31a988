// URL patterns of capabilities, matched against page URLs. The input is a pattern and a URL on
// two lines; with a first byte of '\x01' it is instead the eight component patterns, one a line.
// Every component's quick forms (any text, one exact text) must agree with its regular expression
// on URLs in UTF-8.
#include <re2/re2.h>

#include "acl/page_url.h"
#include "acl/url_pattern.h"
#include "base/utf8.h"
#include "fuzz_support.h"

using namespace quillet;

namespace {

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
  const auto parts = acl::split_page_url(url);
  fuzz::require(!whole || parts, "only a URL that splits can match");
  if (!parts) return;
  fuzz::require(whole == pattern.matches(*parts), "the text and its parts match alike");
  // The engine serializes page URLs in ASCII; the regular expressions read UTF-8, so for other
  // bytes only the quick forms answer.
  if (!is_valid_utf8(url)) return;
  check_component(pattern.protocol(), parts->protocol);
  check_component(pattern.username(), parts->username);
  check_component(pattern.password(), parts->password);
  check_component(pattern.hostname(), parts->hostname);
  check_component(pattern.port(), parts->port);
  check_component(pattern.pathname(), parts->pathname);
  check_component(pattern.search(), parts->search);
  check_component(pattern.hash(), parts->hash);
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
    if (auto pattern = acl::UrlPattern::create(std::move(*init))) check(*pattern, url);
  }
  if (auto pattern = acl::UrlPattern::from_capability_url(pattern_text)) check(*pattern, url);
  return 0;
}
