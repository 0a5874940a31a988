// Answers requests for the embedded pages (app://localhost/...): the page's bytes, its type and
// the content-security policy with the build's script hashes and a fresh style nonce.
#pragma once

#include <string>
#include <string_view>

#include "context/app_context.h"

namespace quillet::platform {

inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kLocalPageUrl = "app://localhost/index.html";

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string csp;
};

PageResponse serve_page(const context::AppContext& ctx, std::string_view uri);

// The build's policy with hashes added to script-src and the nonce to style-src.
std::string page_policy(std::string_view policy, const context::PageManifest& pages,
                        std::string_view path, std::string_view nonce);

std::string fresh_nonce();

}  // namespace quillet::platform
