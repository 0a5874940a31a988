/*
 * Tests reading a capability's URL text as a URL pattern and matching page URLs against it.
 * parse_constructor_string splits the text into up to eight components.
 * UrlPattern::from_capability_url fills unspecified ones: wildcards for username, password, path,
 * search and hash, and an empty port meaning the default port. Matching runs on the URL as the URL
 * Standard's parser leaves it, so dot segments, backslashes and percent-encoding are normalised
 * first. Regular expressions inside the pattern obey the same rules as translate_regexp_group, so
 * forms RE2 reads differently make the pattern invalid. A relative pattern is refused, since no
 * base URL is available.
 */
#include <gtest/gtest.h>

#include "acl/url_pattern.h"

namespace quillet::acl {
namespace {

// A bare origin fixes only protocol and hostname. The empty port pattern still accepts ":443" for
// https, as MatchesPageUrls shows.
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
  // Each component is compared separately, so a failure names the field that differs.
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
  // Host matching is whole and case-insensitive. A trailing dot or extra label fails, and a
  // leading-zero port such as ":08765" equals 8765. ":name" matches one segment or label, "?"
  // makes it optional, and "(\d+)" restricts it. Search must match exactly, while the hash stays a
  // wildcard.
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
      // The URL is matched as the URL Standard's parser leaves it: dot segments resolved, "\\"
      // read as "/" in a special URL, the percent-encode sets encoded.
      {"https://app.example.com/app/*", "https://app.example.com/app/../admin", false},
      {"https://app.example.com/app/*", "https://app.example.com/app/%2e%2E/admin", false},
      {"https://app.example.com/app/*", "https://app.example.com/app/..", false},
      {"https://app.example.com/app/*", "https://app.example.com/app\\..\\admin", false},
      {"https://app.example.com/app/*", "https://app.example.com/app/./x", true},
      {"https://app.example.com/admin", "https://app.example.com/app/../admin", true},
      {"https://app.example.com/app/x", "https://app.example.com/app\\x", true},
      {"https://app.example.com/app/:id", "https://app.example.com/app/a\\b", false},
      {"https://app.example.com/app/:id", "https://app.example.com/app/.", false},
      {"https://app.example.com/a%20b", "https://app.example.com/a b", true},
      {"https://app.example.com/a?x=%27", "https://app.example.com/a?x='", true},
      {"https://app.example.com/a#%60", "https://app.example.com/a#`", true},
      {"foo://h.test/a/*", "foo://h.test/a/../b", false},
      {"foo://h.test/a/*", "foo://h.test/a/x\\..\\y", true},  // "\\" separates nothing here
      {"file:///c\\:/*", "file:///c|/../x", true},            // a drive letter stays
      {"file:///x", "file:///c|/../x", false},
      // Regular expressions with the meaning the pattern syntax gives them.
      {"https://app.example.com/(a.c)", "https://app.example.com/a%0Dc", false},
      {"https://app.example.com/(a.c)", "https://app.example.com/abc", true},
      {"https://app.example.com/([\\w.]+)", "https://app.example.com/x.y_z", true},
      {"https://app.example.com/(\\u0041)", "https://app.example.com/A", true},
  };
  // The failure message shows the compiled pathname expression, which is where most mismatches
  // arise.
  for (const auto& c : cases) {
    auto pattern = UrlPattern::from_capability_url(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches)
        << c.pattern << " vs " << c.url << " (pathname re " << pattern->pathname().regexp() << ")";
  }
}

// Among these: an unclosed group, a repeated group name, a space in host or scheme, a port above
// 65535, lookahead, and unescaped colons in an IPv6 host, where ":" starts a named group.
TEST(UrlPattern, InvalidPatternsAreErrors) {
  for (const char* pattern :
       {"https://a.test/(", "https://a.test/:a/:a", "https://a test", "https://a.test:99999",
        "https://a.test/(?=x)", "ht tp://a.test", "http://[::1]:8765",
        // No protocol: a relative pattern needs a base URL, and none is given.
        "", "*", "/index.html", "example.com", "//example.com", "?a=b", "#top", "{*}",
        // Regular expressions that RE2 reads otherwise than the pattern syntax.
        "https://a.test/((?i)admin)", "https://a.test/(x\\z)", "https://a.test/(\\C)",
        "https://a.test/(\\Qa.b\\E)", "https://a.test/((?P<n>x))", "https://a.test/(\\pN)",
        "https://a.test/([[:alpha:]])", "https://a.test/([a-z&&[aeiou]])",
        "https://a.test/([\\w--\\d])", "https://(\\x{61}).test"}) {
    EXPECT_FALSE(UrlPattern::from_capability_url(pattern).ok()) << pattern;
  }
  // The exact message is pinned, so wording changes are caught here.
  const auto relative = parse_constructor_string("/index.html");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(),
            "invalid URL pattern `/index.html`: no protocol, and a relative pattern needs a base "
            "URL");
}

}  // namespace
}  // namespace quillet::acl
