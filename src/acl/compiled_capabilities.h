// The capability files of the build, compiled in whole. A build variant generates its own
// definitions with quillet_capability_sources() (src/acl/capability_sources.cmake), the remote
// capability carrying that variant's first region URL.
#pragma once

#include <string_view>

namespace quillet::acl {

// capabilities/local.json
std::string_view local_capability_json();

// capabilities/remote.json, with the variant's first region URL in `remote.urls`.
std::string_view remote_capability_json();

}  // namespace quillet::acl
