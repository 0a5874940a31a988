// Reading a capability from its JSON form.
#pragma once

#include <string_view>

#include "acl/records.h"
#include "base/result.h"

namespace quillet::acl {

// Keys: identifier (required), description, local (default true), windows, webviews, remote
// ({"urls": [...]}) , permissions (required), platforms; "$schema" is accepted and ignored.
// Any other key, or a value of the wrong type, is an error.
Result<Capability> parse_capability(std::string_view json_text);

// "macOS", "windows", "linux", "android", "iOS".
Result<Target> parse_target(std::string_view name);

}  // namespace quillet::acl
