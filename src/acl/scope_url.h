// The opener's URL scope check: scope entries `{"url": "<pattern>"}` where "*" matches any run of
// characters ("/" included), compared case-sensitively with the whole URL.
#pragma once

#include <string_view>

#include "acl/records.h"

namespace quillet::acl {

bool url_wildcard_matches(std::string_view pattern, std::string_view url);

// True when no denied entry matches the URL and at least one allowed entry does.
bool scope_url_allowed(const ScopeLists& scope, std::string_view url);

}  // namespace quillet::acl
