/*
 * Tests URL scopes. scope_url_allowed takes ScopeLists with allow and deny JSON entries and
 * decides whether a URL may be opened. url_wildcard_matches is the glob behind it, where only "*"
 * is special and spans any text, slashes included. The opener manifest's default URL scope is
 * checked with an empty deny list.
 */
#include <gtest/gtest.h>

#include "acl/manifests.h"
#include "acl/scope_url.h"

namespace quillet::acl {
namespace {

// Builds the manifests afresh and takes opener's allow-default-urls entries as the allow list,
// with nothing denied.
ScopeLists opener_scope() {
  const auto manifests = build_manifests();
  return ScopeLists{*manifests.at("opener").permissions.at("allow-default-urls").scope_allow, {}};
}

TEST(ScopeUrl, OpenerDefaultUrls) {
  const ScopeLists scope = opener_scope();
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"mailto:someone@example.com", true},
      {"mailto:", true},
      {"tel:+123456", true},
      {"http://example.com/", true},
      {"https://example.com/a/b?c#d", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"HTTPS://example.com/", false},
      {"Mailto:someone@example.com", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {" https://example.com/", false},
      {"http:/example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope_url_allowed(scope, c.url), c.allowed) << c.url;
}

TEST(ScopeUrl, DenyWinsAndStarMatchesSlashes) {
  ScopeLists scope;
  scope.allow = {nlohmann::json::object({{"url", "https://*"}})};
  scope.deny = {nlohmann::json::object({{"url", "https://*.evil.test/*"}}),
                nlohmann::json::object({{"url", 42}}), nlohmann::json("https://*")};
  EXPECT_TRUE(scope_url_allowed(scope, "https://good.test/x/y"));
  EXPECT_FALSE(scope_url_allowed(scope, "https://a.evil.test/x"));
  // The deny pattern needs a "/" after the host, which this URL lacks.
  EXPECT_TRUE(scope_url_allowed(scope, "https://a.evil.test"));  // no "/" after the host

  const struct {
    const char* pattern;
    const char* text;
    // The whole text must match. "?" and "[" are literal, matching is case-sensitive, and "**"
    // works like "*".
    bool matches;
  } globs[] = {
      {"*", "", true},         {"*", "a/b/c", true},   {"a*c", "abc", true},
      {"a*c", "ac", true},     {"a*c", "abcd", false}, {"a*b*c", "a/b/c", true},
      {"a*b*c", "acb", false}, {"abc", "abc", true},   {"abc", "ABC", false},
      {"", "", true},          {"", "a", false},       {"**", "x", true},
      {"a?c", "abc", false},   {"a?c", "a?c", true},   {"[a]", "a", false},
  };
  for (const auto& g : globs) {
    EXPECT_EQ(url_wildcard_matches(g.pattern, g.text), g.matches) << g.pattern << " " << g.text;
  }
}

}  // namespace
}  // namespace quillet::acl
