/*
 * Checks decide_navigation against tables of URLs and allowed origins, and checks which URLs
 * opens_externally_in_new_window hands to the system. Each table row pairs a URL with its expected
 * answer, and each test builds its own allowed list, so no state is shared between tests. Failures
 * are reported by decision name, followed by the URL of the row.
 */
#include "shell/navigation_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet::shell {
namespace {

// Gives the printable name of a decision for failure messages; the trailing "?" covers a value
// outside the three enumerators, which the switch alone would leave without a return.
const char* name_of(NavDecision d) {
  switch (d) {
    case NavDecision::Allow:
      return "Allow";
    case NavDecision::OpenExternally:
      return "OpenExternally";
    case NavDecision::Deny:
      return "Deny";
  }
  return "?";
}

TEST(NavigationPolicy, Table) {
  const std::vector<std::string> allowed = {"https://app.example.com"};
  struct NavCase {
    const char* url;
    NavDecision decision;
  };
  // The rows show how origins are compared: scheme and host letter case and an explicit default
  // port 443 still match the allowed origin. Another scheme, port or subdomain of the same host is
  // a different origin, so the URL goes out. A few schemes are refused outright whatever the host.
  const NavCase cases[] = {
      // the local page and its sub-resources
      {"app://localhost/index.html", NavDecision::Allow},
      {"app://localhost/index.html?pick=1", NavDecision::Allow},
      {"app://localhost/assets/app.js", NavDecision::Allow},
      // schemes that load in place
      {"about:blank", NavDecision::Allow},
      {"data:text/html,hello", NavDecision::Allow},
      {"blob:https://app.example.com/5e1f", NavDecision::Allow},
      // the hosted workbench's origin, whatever the path, query or fragment
      {"https://app.example.com", NavDecision::Allow},
      {"https://app.example.com/", NavDecision::Allow},
      {"https://app.example.com/docs/1?tab=2#top", NavDecision::Allow},
      {"https://app.example.com:443/x", NavDecision::Allow},
      {"HTTPS://APP.EXAMPLE.COM/x", NavDecision::Allow},
      {"https://app.example.com/search?q={\"a\":[1]}|x^`", NavDecision::Allow},
      {"data:text/html,<h1>hello world</h1>", NavDecision::Allow},
      // another origin: the system's browser, the window stays
      {"http://app.example.com/", NavDecision::OpenExternally},
      {"https://app.example.com:8443/", NavDecision::OpenExternally},
      {"https://other.example.org/", NavDecision::OpenExternally},
      {"https://sub.app.example.com/", NavDecision::OpenExternally},
      {"mailto:someone@example.com", NavDecision::OpenExternally},
      {"tel:+15550100", NavDecision::OpenExternally},
      // the embedded-page host name under another scheme is somebody else's server
      {"http://localhost/index.html", NavDecision::OpenExternally},
      {"http://localhost:8080/", NavDecision::OpenExternally},
      // neither loaded nor handed on
      {"file:///etc/passwd", NavDecision::Deny},
      {"quillet://open/doc", NavDecision::Deny},
      {"ftp://app.example.com/", NavDecision::Deny},
      {"javascript:alert(1)", NavDecision::Deny},
      {"ws://app.example.com/", NavDecision::Deny},
      {"not a url", NavDecision::Deny},
      {"", NavDecision::Deny},
      {"1http://app.example.com/", NavDecision::Deny},
  };
  for (const auto& c : cases) {
    // Names are compared as strings rather than as enum values, so a failing row prints words such
    // as "Deny" and "Allow"; the URL streamed after it identifies the row.
    EXPECT_STREQ(name_of(decide_navigation(c.url, allowed)), name_of(c.decision)) << c.url;
  }
}

TEST(NavigationPolicy, LoopbackRegionOriginLoadsInPlace) {
  const std::vector<std::string> allowed = {"https://app.example.com", "http://127.0.0.1:8123"};
  // An allowed entry with an explicit port matches only that port: 8123 loads in place, while 8124
  // on the same address is another origin and goes to the system.
  EXPECT_EQ(decide_navigation("http://127.0.0.1:8123/workbench?x=1", allowed), NavDecision::Allow);
  EXPECT_EQ(decide_navigation("http://127.0.0.1:8124/", allowed), NavDecision::OpenExternally);
}

TEST(NavigationPolicy, OpaqueOriginsNeverMatch) {
  // A region on a scheme without a tuple origin serialises as "null"; that must not admit every
  // other opaque origin.
  const std::vector<std::string> allowed = {"null"};
  EXPECT_EQ(decide_navigation("file:///etc/passwd", allowed), NavDecision::Deny);
  EXPECT_EQ(decide_navigation("quillet://x", allowed), NavDecision::Deny);
  // mailto keeps its usual answer, so the "null" entry changes neither outcome for opaque URLs.
  EXPECT_EQ(decide_navigation("mailto:a@example.com", allowed), NavDecision::OpenExternally);
}

// No allowed list is passed here, so even the hosted origin opens externally; only http and https
// in any letter case, mailto and tel give true.
TEST(NewWindowPolicy, OnlyWebMailAndPhoneGoToTheSystem) {
  struct NewWindowCase {
    const char* url;
    bool external;
  };
  const NewWindowCase cases[] = {
      {"https://app.example.com/", true},
      {"https://other.example.org/x", true},
      {"http://example.com/", true},
      {"HTTP://example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+15550100", true},
      {"about:blank", false},
      {"file:///etc/passwd", false},
      {"app://localhost/index.html", false},
      {"quillet://open", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens_externally_in_new_window(c.url), c.external) << c.url;
  }
}

}  // namespace
}  // namespace quillet::shell
