// A build variant whose first region is http://127.0.0.1:8765 compiles its own remote capability.
#include <gtest/gtest.h>

#include <array>

#include "acl/access_authority.h"
#include "acl/compiled_capabilities.h"
#include "support.h"

namespace quillet::acl {
namespace {

TEST(CapabilityVariant, RemoteCarriesTheVariantsUrl) {
  std::string expected = test::read_capability_file("remote.json");
  const std::string from = "\"https://app.example.com\"";
  expected.replace(expected.find(from), from.size(), "\"http://127.0.0.1:8765\"");
  EXPECT_EQ(remote_capability_json(), expected);
  EXPECT_EQ(local_capability_json(), test::read_capability_file("local.json"));
}

// The origin must match exactly: a path or query still passes, but another port, or the name
// localhost for the same loopback address, is refused.
TEST(CapabilityVariant, HostedOriginIsTheLoopbackRegion) {
  const AccessAuthority acl = test::build_authority();
  const auto page = [](std::string_view url) { return quillet::testing::remote_caller(url); };
  EXPECT_TRUE(acl.check("set_badge", page("http://127.0.0.1:8765/workbench?x=1")));
  EXPECT_TRUE(acl.check("plugin:event|listen", page("http://127.0.0.1:8765")));
  EXPECT_FALSE(acl.check("set_badge", page("https://app.example.com/")));
  EXPECT_FALSE(acl.check("set_badge", page("http://127.0.0.1:8766/")));
  EXPECT_FALSE(acl.check("set_badge", page("http://localhost:8765/")));
}

}  // namespace
}  // namespace quillet::acl
