#include <gtest/gtest.h>

#include "acl/url_pattern.h"

namespace quillet::acl {
namespace {

TEST(UrlPattern, CapabilityUrlGivesAnOriginPattern) {
  auto pattern = UrlPattern::from_capability_url("https://app.example.com");
  ASSERT_TRUE(pattern.ok()) << pattern.error();
  EXPECT_EQ(pattern->protocol().pattern(), "https");
  EXPECT_EQ(pattern->username().pattern(), "*");
  EXPECT_EQ(pattern->password().pattern(), "*");
  EXPECT_EQ(pattern->hostname().pattern(), "app.example.com");
  EXPECT_EQ(pattern->port().pattern(), "");
  EXPECT_EQ(pattern->pathname().pattern(), "*");
  EXPECT_EQ(pattern->search().pattern(), "*");
  EXPECT_EQ(pattern->hash().pattern(), "*");
}

TEST(UrlPattern, ConstructorStringComponents) {
  const struct {
    const char* input;
    UrlPatternInit want;
  } cases[] = {
      {"https://app.example.com", {"https", {}, {}, "app.example.com", "", {}, {}, {}}},
      {"https://app.example.com/", {"https", {}, {}, "app.example.com", "", "/", {}, {}}},
      {"http://127.0.0.1:8765/a?b#c", {"http", {}, {}, "127.0.0.1", "8765", "/a", "b", "c"}},
      {"https://u\\:p@h.test:1/x", {"https", "u", "p", "h.test", "1", "/x", {}, {}}},
      // ":p" is a named group, so an unescaped colon does not start the password.
      {"https://u:p@h.test/x", {"https", "u:p", {}, "h.test", "", "/x", {}, {}}},
      {"https://*.example.com/app/*", {"https", {}, {}, "*.example.com", "", "/app/*", {}, {}}},
      {"https://[\\:\\:1]:8080/", {"https", {}, {}, "[\\:\\:1]", "8080", "/", {}, {}}},
      {"https://h.test#frag", {"https", {}, {}, "h.test", "", "/", "", "frag"}},
      {"mailto:*", {"mailto", {}, {}, "", "", "*", {}, {}}},
  };
  for (const auto& c : cases) {
    auto init = parse_constructor_string(c.input);
    ASSERT_TRUE(init.ok()) << c.input;
    EXPECT_EQ(init->protocol, c.want.protocol) << c.input;
    EXPECT_EQ(init->username, c.want.username) << c.input;
    EXPECT_EQ(init->password, c.want.password) << c.input;
    EXPECT_EQ(init->hostname, c.want.hostname) << c.input;
    EXPECT_EQ(init->port, c.want.port) << c.input;
    EXPECT_EQ(init->pathname, c.want.pathname) << c.input;
    EXPECT_EQ(init->search, c.want.search) << c.input;
    EXPECT_EQ(init->hash, c.want.hash) << c.input;
  }
}

TEST(UrlPattern, MatchesPageUrls) {
  const struct {
    const char* pattern;
    const char* url;
    bool matches;
  } cases[] = {
      {"https://app.example.com", "https://app.example.com/", true},
      {"https://app.example.com", "https://app.example.com", true},
      {"https://app.example.com", "https://app.example.com/a/b?c=d#e", true},
      {"https://app.example.com", "https://app.example.com:443/", true},
      {"https://app.example.com", "https://user:pw@app.example.com/", true},
      {"https://app.example.com", "https://app.example.com:444/", false},
      {"https://app.example.com", "http://app.example.com/", false},
      {"https://app.example.com", "https://app.example.co/", false},
      {"https://app.example.com", "https://xapp.example.com/", false},
      {"https://app.example.com", "https://app.example.com./", false},
      {"https://app.example.com", "app://localhost/index.html", false},
      {"https://app.example.com", "about:blank", false},
      {"https://app.example.com/", "https://app.example.com/deep/page", true},
      {"https://app.example.com:443", "https://app.example.com/", true},
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765/x", true},
      {"http://127.0.0.1:8765", "http://127.0.0.1/x", false},
      {"http://127.0.0.1:8765", "http://127.0.0.1:08765/x", true},
      {"http://[\\:\\:1]:8765", "http://[::1]:8765/", true},
      {"http://[\\:\\:1]:8765", "http://[::2]:8765/", false},
      // Patterns beyond the plain origin: wildcards, named groups, groups with modifiers.
      {"https://*.example.com", "https://a.b.example.com/", true},
      {"https://*.example.com", "https://example.com/", false},
      {"https://:sub.example.com", "https://eu.example.com/", true},
      {"https://:sub.example.com", "https://a.eu.example.com/", false},
      {"https://app.example.com/app/*", "https://app.example.com/app/x/y", true},
      {"https://app.example.com/app/*", "https://app.example.com/other", false},
      {"https://app.example.com/app/:id", "https://app.example.com/app/7", true},
      {"https://app.example.com/app/:id", "https://app.example.com/app/7/8", false},
      {"https://app.example.com/app/:id?", "https://app.example.com/app", true},
      {"https://app.example.com/(\\d+)", "https://app.example.com/42", true},
      {"https://app.example.com/(\\d+)", "https://app.example.com/4a", false},
      {"https://app.example.com/{x}?y", "https://app.example.com/y", true},
      {"https://app.example.com/{x}?y", "https://app.example.com/xy", true},
      {"https://app.example.com/a?b=1", "https://app.example.com/a?b=1#z", true},
      {"https://app.example.com/a?b=1", "https://app.example.com/a?b=2", false},
      {"https://APP.Example.com", "https://app.example.com/", true},
      {"http*://app.example.com", "http://app.example.com/", true},
      {"http*://app.example.com", "https://app.example.com/", true},
      {"http*://app.example.com", "ws://app.example.com/", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::from_capability_url(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches)
        << c.pattern << " vs " << c.url << " (pathname re " << pattern->pathname().regexp() << ")";
  }
}

TEST(UrlPattern, InvalidPatternsAreErrors) {
  for (const char* pattern :
       {"https://a.test/(", "https://a.test/:a/:a", "https://a test", "https://a.test:99999",
        "https://a.test/(?=x)", "ht tp://a.test", "http://[::1]:8765"}) {
    EXPECT_FALSE(UrlPattern::from_capability_url(pattern).ok()) << pattern;
  }
}

}  // namespace
}  // namespace quillet::acl
