// Resolving capabilities against the manifests into command access entries and scopes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acl/records.h"
#include "base/result.h"

namespace quillet::acl {

// The platform this build runs on; permissions and capabilities limited to other platforms
// grant nothing here.
inline constexpr Target kCurrentTarget = Target::kLinux;

// A permission found by a reference, with the key of the manifest that holds it.
struct FoundPermission {
  std::string manifest_key;
  const PermissionRule* rule;
};

// Looks up a reference: "key:identifier", "key:default" (a set, expanded member by member), or a
// bare identifier of the application's manifest. Permissions come in the order they are named.
Result<std::vector<FoundPermission>> expand_reference(const ManifestMap& manifests,
                                                      std::string_view reference);

// The command name a page calls: `set_badge` for the application's manifest,
// "plugin:<name>|<command>" otherwise (`core:event` -> "plugin:event|...").
std::string command_name(std::string_view manifest_key, std::string_view command);

// The plugin named by "plugin:<name>|<command>"; empty for a command of the application.
std::string_view plugin_of_command(std::string_view command);

// Adds what `capability` grants to `access`. On error `access` is left as it was.
Result<void> resolve_capability(const ManifestMap& manifests, const Capability& capability,
                                ResolvedAccess& access);

}  // namespace quillet::acl
