// Shared helpers of the access policy tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "acl/access_authority.h"
#include "acl/compiled_capabilities.h"
#include "support/page_caller.h"

namespace quillet::acl::test {

// Reads the named file whole, in binary, from the directory given by QUILLET_CAPABILITIES_DIR. A
// file that cannot be opened gives an empty string, not an error.
inline std::string read_capability_file(const std::string& name) {
  std::ifstream in(std::string(QUILLET_CAPABILITIES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The authority of the build: "local" and "remote" as compiled in.
inline AccessAuthority build_authority() {
  // The local text comes first and the remote text second.
  const std::array<std::string_view, 2> texts{local_capability_json(), remote_capability_json()};
  auto built = AccessAuthority::build(texts);
  EXPECT_TRUE(built.ok()) << built.error();
  return std::move(*built);
}

// kOrigin is the hosted origin the remote capability covers; kLocalPage is a page URL of the local
// app scheme.
inline constexpr std::string_view kOrigin = "https://app.example.com";
inline constexpr std::string_view kLocalPage = "app://localhost/index.html";

// Both callers default to window "main", the only label the build's capabilities grant.
inline quillet::testing::PageCaller local_page(std::string_view window = "main") {
  return quillet::testing::local_caller(window);
}
inline quillet::testing::PageCaller remote_page(std::string_view url,
                                                std::string_view window = "main") {
  return quillet::testing::remote_caller(url, window);
}

}  // namespace quillet::acl::test
