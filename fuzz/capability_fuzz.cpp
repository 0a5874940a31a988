// Capability texts: any text reads or gives an error; the remote URLs of one that reads are turned
// into URL patterns (which may refuse, but not fail otherwise) and matched against each other.
#include "acl/capability.h"
#include "acl/url_pattern.h"
#include "fuzz_support.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto capability = acl::parse_capability(fuzz::as_text(data, size));
  if (!capability) {
    fuzz::require(!capability.error().empty(), "a refusal says why");
    return 0;
  }
  if (!capability->remote_urls) return 0;
  for (const auto& url : *capability->remote_urls) {
    auto pattern = acl::UrlPattern::from_capability_url(url);
    if (!pattern) continue;
    for (const auto& other : *capability->remote_urls) (void)pattern->matches(other);
  }
  return 0;
}
