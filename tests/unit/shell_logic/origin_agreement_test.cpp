// The access check and the navigation rule read the same origin from a URL. For every URL of a
// generated table of awkward forms (letter case, percent-encoded and international hosts, IPv4 and
// IPv6 literals, default and explicit ports, credentials, trailing dots, stray spaces, backslashes
// and control characters) and every origin of a list: a page at that URL may call a command that
// a capability for the origin grants exactly when the navigation rule, given that origin as the
// one allowed, loads the URL in place because of its origin.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

#include "acl/access_authority.h"
#include "base/url.h"
#include "shell/navigation_rules.h"
#include "support/page_caller.h"

namespace quillet::shell {
namespace {

struct Origin {
  std::string origin;          // as the navigation rule holds it
  std::string capability_url;  // as a capability lists it (URL pattern syntax)
};

const std::vector<Origin>& origins() {
  static const std::vector<Origin> list = {
      {"https://app.example.com", "https://app.example.com"},
      {"http://app.example.com", "http://app.example.com"},
      {"https://app.example.com:8443", "https://app.example.com:8443"},
      {"wss://app.example.com", "wss://app.example.com"},
      {"https://app.example.com.", "https://app.example.com."},
      {"https://evil.test", "https://evil.test"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://127.0.0.1", "https://127.0.0.1"},
      {"http://[::1]:3000", "http://[\\:\\:1]:3000"},
  };
  return list;
}

// Every URL of the table: scheme, separator, credentials, host, port and rest, in all
// combinations.
std::vector<std::string> awkward_urls() {
  const std::array<std::string_view, 9> schemes = {"https", "HTTPS", "http",    "HtTp",      "wss",
                                                   "ftp",   "app",   "quillet", "blob:https"};
  const std::array<std::string_view, 3> separators = {"://", ":", ":///"};
  const std::array<std::string_view, 4> credentials = {"", "u:p@", "a@b@", "evil.test@"};
  const std::array<std::string_view, 32> hosts = {
      "app.example.com",
      "APP.Example.COM",
      "app%2Eexample.com",
      "%61pp.example.com",
      "%41PP.EXAMPLE.COM",
      "app.example.com.",
      "app.example.com..",
      "app.example.com%2F.evil.test",
      "app.example.com%00",
      "app.example.com%",
      "app example.com",
      " app.example.com",
      "app.exa\tmple.com",
      "app.exa\nmple.com",
      "app.example.com\x01",
      "evil.test\\@app.example.com",
      "evil.test#@app.example.com",
      "xn--bcher-kva.example",
      "b\u00fccher.example",
      "b%C3%BCcher.example",
      "127.0.0.1",
      "127.0.0.1.",
      "127.1",
      "0x7f.0.0.1",
      "127.0.0.01",
      "[::1]",
      "[0:0:0:0:0:0:0:1]",
      "[::FFFF:127.0.0.1]",
      "[::1%25eth0]",
      "[::1",
      "evil.test",
      "",
  };
  const std::array<std::string_view, 9> ports = {"",      ":",     ":443",   ":0443", ":80",
                                                 ":8080", ":3000", ":65536", ":1:2"};
  const std::array<std::string_view, 6> rests = {"", "/", "/a b?c#d", "\\x", "/ ", "/\x7F"};
  std::vector<std::string> urls;
  for (auto scheme : schemes) {
    for (auto separator : separators) {
      for (auto credential : credentials) {
        for (auto host : hosts) {
          for (auto port : ports) {
            for (auto rest : rests) {
              std::string url(scheme);
              url.append(separator).append(credential).append(host).append(port).append(rest);
              urls.push_back(std::move(url));
            }
          }
        }
      }
    }
  }
  for (const char* url :
       {" https://app.example.com/", "https://app.example.com/\t", "https:\\\\app.example.com",
        "https://\\app.example.com", "https:/app.example.com", "\x01https://app.example.com",
        "blob:https://app.example.com/5e1f", "app://localhost/index.html", "about:blank",
        "data:text/html,hi", "mailto:a@app.example.com", "https://app.example.com:8443\\@x"}) {
    urls.emplace_back(url);
  }
  return urls;
}

acl::AccessAuthority authority_for(const Origin& origin) {
  const std::string capability =
      nlohmann::json{
          {"identifier", "remote"},
          {"windows", {"main"}},
          {"remote", {{"urls", {origin.capability_url}}}},
          {"permissions", {"allow-set-badge"}},
      }
          .dump();
  const std::array<std::string_view, 1> texts{capability};
  auto built = acl::AccessAuthority::build(texts);
  EXPECT_TRUE(built.ok()) << origin.capability_url << ": " << built.error();
  return std::move(*built);
}

TEST(OriginAgreement, AccessCheckAndNavigationRuleReadTheSameOrigin) {
  const std::vector<std::string> urls = awkward_urls();
  std::size_t admitted = 0;
  for (const Origin& origin : origins()) {
    const acl::AccessAuthority authority = authority_for(origin);
    const std::vector<std::string> allowed{origin.origin};
    for (const std::string& url : urls) {
      // A document at the URL, with the origin the engine gives it.
      const bool access =
          authority.check("set_badge", quillet::testing::remote_caller(url)).has_value();
      // Rule 1 (blob, data, about and the embedded scheme) loads in place whatever the origin.
      const bool by_scheme = decide_navigation(url, {}) == NavDecision::Allow;
      const bool by_origin = !by_scheme && decide_navigation(url, allowed) == NavDecision::Allow;
      ASSERT_EQ(access, by_origin) << "origin " << origin.origin << ", URL \"" << url
                                   << "\" (read as " << url_origin(url).value_or("nothing") << ")";
      admitted += access;
    }
  }
  // Each origin admits some of the forms, so the table reaches both answers for each.
  EXPECT_GT(admitted, origins().size() * 10);
}

TEST(OriginAgreement, NotableFormsOfTheHostedOrigin) {
  const Origin hosted = origins().front();
  const acl::AccessAuthority authority = authority_for(hosted);
  const std::vector<std::string> allowed{hosted.origin};
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      {"HTTPS://APP.EXAMPLE.COM/x", true},
      {"https://app.example.com:443/", true},
      {"https://app.example.com:0443/", true},
      {"https://u:p@app.example.com/", true},
      {"https://app%2Eexample.com/", true},
      {"https://%61pp.example.com/", true},
      {"https://app.example.com\\x", true},
      {"https://app.example.com./", false},
      {"https://app.example.com@evil.test/", false},
      {"https://evil.test\\@app.example.com/", false},
      {"https://app.example.com%2F.evil.test/", false},
      {"https://app.exa\tmple.com/", false},
      {" https://app.example.com/", false},
      {"https://app.example.com/\t", false},
      {"https:app.example.com", false},
      {"https:///app.example.com", false},
      {"http://app.example.com/", false},
      {"https://app.example.com:8443/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(authority.check("set_badge", quillet::testing::remote_caller(c.url)).has_value(),
              c.admitted)
        << c.url;
    EXPECT_EQ(decide_navigation(c.url, allowed) == NavDecision::Allow, c.admitted) << c.url;
  }
}

}  // namespace
}  // namespace quillet::shell
