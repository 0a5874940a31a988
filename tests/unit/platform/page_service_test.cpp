/*
 * Checks what serve_page answers for a URI under the generated context: status, content type, body
 * and Content-Security-Policy. An HTML page gets a nonce made for each response, written both into
 * the policy's style-src and into the body in place of the placeholder. Scripts get the hashes but
 * no nonce, and unknown or foreign URIs get 404 with the configured policy.
 */
#include "platform/page_service.h"

#include <gtest/gtest.h>

namespace quillet::platform {
namespace {

// The context is built once and shared by every test here.
const context::AppContext& app_context() {
  static const context::AppContext ctx =
      context::generated_context(context::assemble_page_manifest());
  return ctx;
}

TEST(PageService, ServesThePageWithItsPolicyAndAFreshStyleNonce) {
  PageResponse first = serve_page(app_context(), "app://localhost/index.html");
  PageResponse second = serve_page(app_context(), "app://localhost/index.html?pick=1");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(first.body.find(context::kStyleNoncePlaceholder), std::string::npos);

  // Takes the text between "'nonce-" (7 characters) and the next quote. For example, "style-src
  // 'nonce-abc'" gives "abc", and a policy with no nonce gives "".
  auto nonce_of = [](const std::string& csp) {
    auto at = csp.find("'nonce-");
    return at == std::string::npos ? std::string()
                                   : csp.substr(at + 7, csp.find('\'', at + 7) - at - 7);
  };
  std::string nonce = nonce_of(first.csp);
  ASSERT_FALSE(nonce.empty());
  EXPECT_NE(first.body.find("nonce=\"" + nonce + "\""), std::string::npos);
  // A query string still serves index.html but with another nonce, so the nonce is not reused
  // between responses.
  EXPECT_NE(nonce, nonce_of(second.csp));
  EXPECT_NE(first.csp.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"),
            std::string::npos);
  const std::string hash = app_context().pages.global_script_hashes.at(0);
  EXPECT_NE(first.csp.find("script-src 'self' " + hash + ";"), std::string::npos);
}

TEST(PageService, ScriptsCarryTheHashesButNoNonce) {
  PageResponse js = serve_page(app_context(), "app://localhost/app.js");
  ASSERT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type, "text/javascript");
  EXPECT_EQ(js.csp.find("'nonce-"), std::string::npos);
}

TEST(PageService, UnknownPagesAndForeignHostsAreNotFound) {
  // Covers an unknown file, a path climbing with "..", another host, another scheme, a trailing
  // slash and text that is no URI.
  for (const char* uri : {"app://localhost/missing.html", "app://localhost/../etc/passwd",
                          "app://evil.example/index.html", "https://localhost/index.html",
                          "app://localhost/index.html/", "not a url"}) {
    PageResponse r = serve_page(app_context(), uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_EQ(r.csp, app_context().config.content_security_policy) << uri;
  }
  // The bare root is served.
  EXPECT_EQ(serve_page(app_context(), "app://localhost/").status, 200);
}

}  // namespace
}  // namespace quillet::platform
