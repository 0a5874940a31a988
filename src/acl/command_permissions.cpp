/*
 * Builds permission manifests by one rule: each command gets an allow- and a deny- permission
 * named after its hyphenated form. A default set, when one is given, lists permission identifiers
 * exactly as written.
 */
#include "acl/command_permissions.h"

#include <algorithm>

namespace quillet::acl {

std::string hyphenate(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void add_command_permissions(PermissionManifest& manifest,
                             std::initializer_list<std::string_view> commands) {
  for (std::string_view command : commands) {
    const std::string name = hyphenate(command);
    PermissionRule allow;
    // The identifier uses the hyphenated name, but the rule keeps the command as written:
    // set_badge gives "allow-set-badge", which allows set_badge.
    allow.identifier = "allow-" + name;
    allow.allowed_commands.emplace_back(command);
    PermissionRule deny;
    deny.identifier = "deny-" + name;
    deny.denied_commands.emplace_back(command);
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
}

PermissionGroup make_default_set(std::initializer_list<std::string_view> members) {
  PermissionGroup group;
  group.identifier = "default";
  // Members are copied as given; they are neither hyphenated nor checked against the manifest's
  // permissions.
  for (std::string_view member : members) group.permissions.emplace_back(member);
  return group;
}

PermissionManifest make_command_manifest(
    std::initializer_list<std::string_view> commands,
    std::optional<std::initializer_list<std::string_view>> default_set) {
  PermissionManifest manifest;
  add_command_permissions(manifest, commands);
  if (default_set) manifest.default_set = make_default_set(*default_set);
  return manifest;
}

}  // namespace quillet::acl
