/*
 * Tests the URL helpers against the WHATWG URL Standard's results: ASCII-only case folding,
 * default ports, port and scheme parsing, splitting a URL into its parts, host normalisation and
 * origin serialisation. parse_url returns nullopt, rather than repairing the text, for input the
 * Standard would first rewrite and for hosts that need IDNA or short IPv4 forms. url_origin builds
 * on it and gives "null" for opaque origins.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace quillet {
namespace {

TEST(Ascii, FoldsOnlyAsciiLetters) {
  // @, [, ` and { sit just outside A to Z and a to z, and the UTF-8 bytes of the non-ASCII letter
  // must pass through unchanged.
  EXPECT_EQ(ascii_lower("HTTPS://App.Example.COM/\xC3\x84-Z@[`{"),
            "https://app.example.com/\xC3\x84-z@[`{");
  EXPECT_EQ(ascii_upper('q'), 'Q');
  EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
  EXPECT_FALSE(is_ascii_alpha('\xE9'));
  EXPECT_FALSE(is_ascii_alnum('_'));
  EXPECT_TRUE(is_ascii_hex_digit('F'));
  EXPECT_FALSE(is_ascii_hex_digit('g'));
}

TEST(DefaultPort, SpecialSchemesOnly) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("ws"), 80);
  EXPECT_EQ(default_port("https"), 443);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  // file is a special scheme but has no default port.
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("app"), std::nullopt);
  EXPECT_EQ(default_port("HTTPS"), std::nullopt);  // schemes are given in lower case
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("blob"));
}

TEST(ParsePort, Table) {
  // Leading zeros are allowed in any number, even past five digits; only the value must stay
  // within 0 to 65535, and any sign, space or other character is refused.
  EXPECT_EQ(parse_port("0"), 0);
  EXPECT_EQ(parse_port("0443"), 443);
  EXPECT_EQ(parse_port("000000000000000000080"), 80);
  EXPECT_EQ(parse_port("65535"), 65535);
  for (const char* bad : {"", "65536", "99999999999999999999", "-1", "+1", "8a", " 80", "1:2"}) {
    EXPECT_EQ(parse_port(bad), std::nullopt) << bad;
  }
}

TEST(UrlScheme, Table) {
  // The scheme is folded to lower case; after a leading letter only letters, digits, +, - and .
  // may follow, and nothing may come before it.
  EXPECT_EQ(url_scheme("HTTPS://x"), "https");
  EXPECT_EQ(url_scheme("web+app.x-1:y"), "web+app.x-1");
  EXPECT_EQ(url_scheme("about:blank"), "about");
  EXPECT_EQ(url_scheme("no scheme"), std::nullopt);
  EXPECT_EQ(url_scheme(":x"), std::nullopt);
  EXPECT_EQ(url_scheme("1x:y"), std::nullopt);
  EXPECT_EQ(url_scheme("a b:c"), std::nullopt);
  EXPECT_EQ(url_scheme(" https://x"), std::nullopt);
}

TEST(ParseUrl, SplitsSerializedUrls) {
  // Port 0443 equals the https default and is dropped to nullopt; [, ] and | stay in the query,
  // and the fragment keeps its ?.
  auto url = parse_url("HTTPS://u:p@App.Example.com:0443/a/b?c=[1]|x#f?g");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "app.example.com");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "c=[1]|x");
  EXPECT_EQ(url->fragment, "f?g");

  url = parse_url("app://localhost/index.html");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "app");
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->path, "/index.html");

  // A special scheme with no path gets /.
  url = parse_url("https://h.test");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path, "/");

  // For a special scheme a backslash acts as a slash in the path but stays literal in the query.
  url = parse_url("http://h.test:8080\\a\\b?x\\y");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x\\y");

  // With no // there is no host, and the text up to ? becomes the path.
  url = parse_url("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, std::nullopt);
  EXPECT_EQ(url->path, "someone@example.com");
  EXPECT_EQ(url->query, "subject=hi");

  url = parse_url("App://LocalHost:7");  // the host of another scheme keeps its case
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "LocalHost");
  EXPECT_EQ(url->port, 7);
  // Unlike https, a non-special scheme keeps an empty path, and a backslash after its host is
  // refused.
  EXPECT_EQ(url->path, "");
  EXPECT_EQ(parse_url("app://LocalHost\\x"), std::nullopt);

  url = parse_url("https://a@b:c@h.test/");  // the host follows the last "@"
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username, "a@b");
  EXPECT_EQ(url->password, "c");
  EXPECT_EQ(url->host, "h.test");

  // A file URL naming localhost in any case has an empty host.
  url = parse_url("file://LOCALHOST/etc/passwd");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "");
  EXPECT_EQ(url->path, "/etc/passwd");
}

TEST(ParseUrl, NormalisesHostsAsTheStandardDoes) {
  const struct {
    const char* host;  // in "https://<host>/"
    std::optional<std::string> parsed;
  } cases[] = {
      {"App.Example.COM", "app.example.com"},
      {"ex%41mple.com", "example.com"},
      {"%65%78%61%6d%70%6c%65.com", "example.com"},
      {"example%2Ecom", "example.com"},
      {"example.com.", "example.com."},  // a trailing dot stays: another host
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"under_score.example", "under_score.example"},
      {"127.0.0.1", "127.0.0.1"},
      {"255.255.255.255", "255.255.255.255"},
      {"0xg.example", "0xg.example"},
      {"[::1]", "[::1]"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[2001:DB8::0:1]", "[2001:db8::1]"},
      {"[2001:db8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]"},
      {"[1:0:2:0:3:0:4:0]", "[1:0:2:0:3:0:4:0]"},
      {"[1::]", "[1::]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[::]", "[::]"},
      // what this model does not rewrite: no host
      {"b\u00fccher.example", std::nullopt},  // non-ASCII: IDNA
      {"b%C3%BCcher.example", std::nullopt},  // the same, percent-encoded
      {"127.1", std::nullopt},                // IPv4 in short form
      {"0x7f.0.0.1", std::nullopt},           // hex
      {"0177.0.0.1", std::nullopt},           // octal
      {"127.0.0.01", std::nullopt},           // a leading zero
      {"127.0.0.1.", std::nullopt},           // a trailing dot
      {"1.2.3.256", std::nullopt},            // out of range
      {"example.123", std::nullopt},          // ends in a number
      {"example.0x1F", std::nullopt},         // ends in a hex number
      // not a host at all
      {"", std::nullopt},
      {"exa mple.com", std::nullopt},
      {"example.com%2F.evil.test", std::nullopt},
      {"example.com%00", std::nullopt},
      {"example.com%", std::nullopt},
      {"example.com%2", std::nullopt},
      {"ex%25ample.com", std::nullopt},
      {"exa<mple.com", std::nullopt},
      {"exa^mple.com", std::nullopt},
      {"exa|mple.com", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"[::1%25eth0]", std::nullopt},
      {"[1:2:3:4:5:6:7:8:9]", std::nullopt},
      {"[1::2::3]", std::nullopt},
      {"[12345::]", std::nullopt},
      {"[::1.2.3]", std::nullopt},
      {"[::01.2.3.4]", std::nullopt},
      {"[v1.x]", std::nullopt},
  };
  for (const auto& c : cases) {
    // Percent escapes are decoded and then lowered, so ex%41mple.com becomes example.com.
    const std::string text = std::string("https://") + c.host + "/";
    const auto url = parse_url(text);
    // A host that decodes to a forbidden byte such as /, NUL or %, or that ends in a number the
    // Standard would read as IPv4, gives no URL at all.
    if (!c.parsed) {
      EXPECT_EQ(url, std::nullopt) << text;
      continue;
    }
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->host, c.parsed) << text;
  }
}

TEST(ParseUrl, RefusesTextThatTheStandardWouldRewriteFirst) {
  // Spaces, tabs, newlines and other controls are refused rather than stripped. So are slash
  // counts other than two, backslashes before the host, bad ports, empty hosts, and credentials or
  // a port on a file URL.
  for (const char* text : {
           " https://app.example.com/",       // surrounding space
           "https://app.example.com/ ",       //
           "https://app.example.com/\t",      // tabs and newlines are dropped by the Standard
           "https://app.exa\nmple.com/",      //
           "https://app.example.com/a\rb",    //
           "https://app.example.com/\x01",    // other control characters
           "https://app.example.com/\x7F",    //
           "https:app.example.com",           // missing slashes
           "https:/app.example.com",          //
           "https:///app.example.com",        // extra slashes
           "https:\\\\app.example.com",       // backslashes for the slashes
           "https://\\app.example.com",       //
           "https://app.example.com:65536/",  // ports
           "https://app.example.com:8a/",     //
           "https://app.example.com:1:2/",    //
           "https://app.example.com:-1/",     //
           "https://",                        // no host
           "https://:443/",                   //
           "https://u@/",                     //
           "app://u@/",                       //
           "app://:1/",                       //
           "file://u@host/",                  // file URLs have no credentials or port
           "file://host:80/",                 //
           "",                                //
           "no scheme",                       //
       }) {
    EXPECT_EQ(parse_url(text), std::nullopt) << text;
  }
}

TEST(UrlOrigin, Table) {
  struct OriginCase {
    const char* url;
    std::optional<std::string> origin;
  };
  const OriginCase cases[] = {
      {"https://app.example.com", "https://app.example.com"},
      {"https://app.example.com/a/b?q=1#f", "https://app.example.com"},
      {"HTTPS://App.Example.COM/", "https://app.example.com"},
      {"https://app.example.com:443", "https://app.example.com"},
      {"https://app.example.com:0443", "https://app.example.com"},
      {"https://app.example.com:", "https://app.example.com"},
      {"https://app.example.com:8443/", "https://app.example.com:8443"},
      {"http://app.example.com:80/", "http://app.example.com"},
      {"http://app.example.com:443/", "http://app.example.com:443"},
      {"https://user:pw@app.example.com/", "https://app.example.com"},
      {"https://app.example.com@evil.test/", "https://evil.test"},
      {"https://evil.test\\@app.example.com/", "https://evil.test"},
      {"https://evil.test#@app.example.com/", "https://evil.test"},
      {"https://evil.test?@app.example.com/", "https://evil.test"},
      {"https://ex%41mple.com/", "https://example.com"},
      {"https://app.example.com./", "https://app.example.com."},
      {"ws://example.com:80/", "ws://example.com"},
      {"wss://example.com:8443/", "wss://example.com:8443"},
      {"ftp://example.com:21/", "ftp://example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]"},
      {"blob:https://app.example.com/5e1f", "https://app.example.com"},
      {"BLOB:HTTPS://APP.EXAMPLE.COM/5e1f", "https://app.example.com"},
      {"blob:file:///x", "null"},
      {"blob:not a url", "null"},
      {"app://localhost/index.html", "null"},
      {"mailto:someone@example.com", "null"},
      {"file:///etc/passwd", "null"},
      {"quillet://open", "null"},
      {"data:text/html,<h1>hello world</h1>", "null"},
      {"https://app.example.com/a b?q={x}|y#<z>", "https://app.example.com"},
      {"https://app.example.com\\path", "https://app.example.com"},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"https://app.example.com:65536/", std::nullopt},
      {"https:app.example.com", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"http://127.1/", std::nullopt},
      {"https://\xE5\x8C\xBA.example/", std::nullopt},
      {"quillet://op en", std::nullopt},
  };
  // blob: takes the origin of the https URL inside it. Other schemes, file, data and unparsable
  // blob contents give the opaque "null", while nullopt means the text is not a URL at all.
  for (const auto& c : cases) {
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
  }
}

}  // namespace
}  // namespace quillet
