// The records of the access policy: the permission vocabulary (manifests, permissions, sets),
// capabilities, and what resolving capabilities yields (command access entries, scopes).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillet::acl {

class UrlPattern;

// Target platforms a permission or capability may be limited to.
enum class Target { kMacOS, kWindows, kLinux, kAndroid, kIOS };

// One grant or denial of commands, and optionally scope entries.
struct PermissionRule {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<Target>> platforms;
  std::optional<std::uint64_t> version;
};

// A named, ordered list of permission references (kept in written order).
struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// The permission vocabulary of one plugin or of the application itself.
struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  std::map<std::string, PermissionRule> permissions;
  std::map<std::string, PermissionGroup> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifests keyed by manifest key, in byte order of the keys.
using ManifestMap = std::map<std::string, PermissionManifest>;

// The key of the application's own manifest; bare permission identifiers name its entries.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// An access rule granting permissions to pages in given windows and from given origins.
struct Capability {
  std::string identifier;
  std::string description;
  std::optional<std::vector<std::string>> remote_urls;  // the `remote.urls` list
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
  std::optional<std::vector<Target>> platforms;
};

// The application's own embedded pages.
struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};

// Pages whose URL matches a URL pattern; `url` is the text the pattern was made from.
struct RemoteOrigin {
  std::string url;
  std::shared_ptr<const UrlPattern> pattern;
};

using Origin = std::variant<LocalOrigin, RemoteOrigin>;

// One way in which a command may be reached (or is denied).
struct CommandAccess {
  Origin origin;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;  // key into the command scopes
};

// Scope entries: what is allowed and what is withheld.
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Command name -> entries, in byte order of the names; looked up by string_view.
using CommandMap = std::map<std::string, std::vector<CommandAccess>, std::less<>>;
using CommandScopes = std::map<std::uint64_t, std::shared_ptr<const ScopeLists>>;
using GlobalScopes = std::map<std::string, std::shared_ptr<const ScopeLists>, std::less<>>;

// What the capabilities grant once resolved.
struct ResolvedAccess {
  CommandMap allowed;
  CommandMap denied;
  CommandScopes command_scopes;
  GlobalScopes global_scopes;
};

}  // namespace quillet::acl
