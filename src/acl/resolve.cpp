/*
 * Expands permission references through the manifests into permission rules, then turns what a
 * capability names into command access entries and scopes. expand_reference splits a reference at
 * its last colon and calls expand_in. expand_in either follows a set, or the manifest's default
 * set, member by member through expand_member, or records the one rule it finds. The recursion is
 * bounded by kMaxSetDepth. resolve_capability first builds the origins and a deduplicated rule
 * list, where every failure can happen, and only then writes entries and scope lists into the
 * ResolvedAccess. command_name and plugin_of_command convert between manifest keys and
 * "plugin:<name>|<command>" names.
 */
#include "acl/resolve.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "acl/url_pattern.h"

namespace quillet::acl {
namespace {

// Sets name sets ("core:default" -> "core:event:default" -> permissions); a chain longer than
// this is a cycle.
constexpr int kMaxSetDepth = 8;

// A missing platform list means every platform. An empty list means none, since find never
// succeeds on it.
bool for_this_platform(const std::optional<std::vector<Target>>& platforms) {
  return !platforms ||
         std::find(platforms->begin(), platforms->end(), kCurrentTarget) != platforms->end();
}

Result<void> expand_in(const ManifestMap& manifests, std::string_view key,
                       std::string_view identifier, std::string_view reference, int depth,
                       std::vector<FoundPermission>& out);

// A member of a set: bare in the set's own manifest, or a full reference.
Result<void> expand_member(const ManifestMap& manifests, std::string_view set_key,
                           std::string_view member, int depth, std::vector<FoundPermission>& out) {
  // The split is at the last colon, so a key that holds colons stays whole: "core:event:default"
  // gives key "core:event" and identifier "default". A bare member is looked up in the set's own
  // manifest.
  const std::size_t colon = member.rfind(':');
  if (colon == std::string_view::npos)
    return expand_in(manifests, set_key, member, member, depth, out);
  return expand_in(manifests, member.substr(0, colon), member.substr(colon + 1), member, depth,
                   out);
}

Result<void> expand_in(const ManifestMap& manifests, std::string_view key,
                       std::string_view identifier, std::string_view reference, int depth,
                       std::vector<FoundPermission>& out) {
  // Depth is 0 for the reference itself and grows by one per nested set. With kMaxSetDepth 8, a
  // member reached at depth 9 fails. This is also how a set that contains itself ends.
  if (depth > kMaxSetDepth) {
    return make_error("permission sets nest too deeply at `" + std::string(reference) + "`");
  }
  const auto manifest = manifests.find(std::string(key));
  if (manifest == manifests.end()) {
    return make_error("unknown permission manifest `" + std::string(key) + "` in `" +
                      std::string(reference) + "`");
  }
  const PermissionGroup* group = nullptr;
  // Sets are checked before permissions, so "default" or a set name hides a permission with the
  // same identifier.
  if (identifier == "default") {
    if (!manifest->second.default_set) {
      return make_error("permission manifest `" + std::string(key) + "` has no default set");
    }
    group = &*manifest->second.default_set;
  } else if (const auto set = manifest->second.permission_sets.find(std::string(identifier));
             set != manifest->second.permission_sets.end()) {
    group = &set->second;
  }
  if (group) {
    for (const std::string& member : group->permissions) {
      // The first failing member ends the whole expansion. Members pushed before it stay in `out`,
      // which expand_reference then discards.
      if (auto done = expand_member(manifests, key, member, depth + 1, out); !done) return done;
    }
    return {};
  }
  const auto rule = manifest->second.permissions.find(std::string(identifier));
  if (rule == manifest->second.permissions.end()) {
    return make_error("permission `" + std::string(reference) + "` not found");
  }
  // The rule is referenced, not copied, so the pointer leads into `manifests`.
  out.push_back(FoundPermission{std::string(key), &rule->second});
  return {};
}

}  // namespace

Result<std::vector<FoundPermission>> expand_reference(const ManifestMap& manifests,
                                                      std::string_view reference) {
  std::vector<FoundPermission> out;
  // Without a colon the reference names a permission or set of the application's manifest,
  // kAppManifestKey.
  const std::size_t colon = reference.rfind(':');
  Result<void> done = colon == std::string_view::npos
                          ? expand_in(manifests, kAppManifestKey, reference, reference, 0, out)
                          : expand_in(manifests, reference.substr(0, colon),
                                      reference.substr(colon + 1), reference, 0, out);
  if (!done) return make_error(done.error());
  return out;
}

std::string command_name(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifestKey) return std::string(command);
  std::string_view plugin = manifest_key;
  // Only one leading "core:" is removed: "core:event" gives "plugin:event|<command>", and "fs"
  // gives "plugin:fs|<command>".
  if (plugin.starts_with("core:")) plugin.remove_prefix(5);
  std::string out = "plugin:";
  out.append(plugin).append("|").append(command);
  return out;
}

std::string_view plugin_of_command(std::string_view command) {
  if (!command.starts_with("plugin:")) return {};
  command.remove_prefix(7);
  // "plugin:fs|read" gives "fs". Without a "|", find returns npos and the whole rest after
  // "plugin:" is returned.
  return command.substr(0, command.find('|'));
}

Result<void> resolve_capability(const ManifestMap& manifests, const Capability& capability,
                                ResolvedAccess& access) {
  // Everything that can fail comes first, so that a failure leaves `access` untouched.
  std::vector<Origin> origins;
  // Origins are ordered as the local origin first, then one RemoteOrigin per URL. Every command
  // entry below is repeated for each origin.
  if (capability.local) origins.emplace_back(LocalOrigin{});
  if (capability.remote_urls) {
    for (const std::string& url : *capability.remote_urls) {
      auto pattern = UrlPattern::from_capability_url(url);
      if (!pattern) {
        return make_error("capability `" + capability.identifier + "`: URL `" + url +
                          "`: " + pattern.error());
      }
      origins.emplace_back(
          RemoteOrigin{url, std::make_shared<const UrlPattern>(std::move(*pattern))});
    }
  }
  std::vector<FoundPermission> found;
  // Keyed by manifest key and rule pointer, so a rule reached through two references or sets is
  // added once, at its first position.
  std::set<std::pair<std::string, const PermissionRule*>> seen;
  for (const std::string& reference : capability.permissions) {
    auto expanded = expand_reference(manifests, reference);
    if (!expanded) {
      return make_error("capability `" + capability.identifier + "`: " + expanded.error());
    }
    for (FoundPermission& permission : *expanded) {
      if (seen.emplace(permission.manifest_key, permission.rule).second) {
        found.push_back(std::move(permission));
      }
    }
  }
  // This check comes after all validation, so a capability for another platform still fails on a
  // bad reference or URL, but it grants nothing.
  if (!for_this_platform(capability.platforms)) return {};

  // command_scopes is ordered, so rbegin is its largest key. New ids continue after it and never
  // reuse an earlier capability's id: keys {0, 1, 4} give next_scope 5.
  std::uint64_t next_scope =
      access.command_scopes.empty() ? 0 : access.command_scopes.rbegin()->first + 1;
  for (const FoundPermission& permission : found) {
    const PermissionRule& rule = *permission.rule;
    if (!for_this_platform(rule.platforms)) continue;
    const bool has_scope = rule.scope_allow || rule.scope_deny;
    std::optional<std::uint64_t> scope;
    // A scoped rule without allowed commands adds to the manifest-wide global scope. The existing
    // lists are copied into a new ScopeLists before appending, so any other holder of the old
    // shared lists keeps seeing them unchanged.
    if (has_scope && rule.allowed_commands.empty()) {
      auto& slot = access.global_scopes[permission.manifest_key];
      auto merged = slot ? std::make_shared<ScopeLists>(*slot) : std::make_shared<ScopeLists>();
      if (rule.scope_allow) {
        merged->allow.insert(merged->allow.end(), rule.scope_allow->begin(),
                             rule.scope_allow->end());
      }
      if (rule.scope_deny) {
        merged->deny.insert(merged->deny.end(), rule.scope_deny->begin(), rule.scope_deny->end());
      }
      slot = std::move(merged);
    } else if (has_scope) {
      auto lists = std::make_shared<ScopeLists>();
      if (rule.scope_allow) lists->allow = *rule.scope_allow;
      if (rule.scope_deny) lists->deny = *rule.scope_deny;
      scope = next_scope++;
      access.command_scopes.emplace(*scope, std::move(lists));
    }
    auto add_entries = [&](CommandMap& map, const std::vector<std::string>& commands) {
      for (const std::string& command : commands) {
        auto& entries = map[command_name(permission.manifest_key, command)];
        for (const Origin& origin : origins) {
          // `scope` stays empty for rules without a scope and for rules whose scope went into
          // global_scopes.
          entries.push_back(CommandAccess{origin, capability.windows, capability.webviews, scope});
        }
      }
    };
    // With no origins no entries are added, but scopes recorded above remain in `access`.
    if (origins.empty()) continue;
    add_entries(access.allowed, rule.allowed_commands);
    add_entries(access.denied, rule.denied_commands);
  }
  return {};
}

}  // namespace quillet::acl
