/*
 * Tests how permission references become command grants. This covers command naming,
 * expand_reference over the built manifests, resolve_capability filling a ResolvedAccess, and
 * parse_capability reading capability JSON. The manifests are built once and shared read-only; the
 * scope test takes a copy before adding its own rules. That test also resolves twice into one
 * ResolvedAccess, showing that command scopes and their indices accumulate across capabilities.
 */
#include <gtest/gtest.h>

#include <set>

#include "acl/capability.h"
#include "acl/manifests.h"
#include "acl/resolve.h"

namespace quillet::acl {
namespace {

// Built on first use and kept for the rest of the run; returned as const so no test changes what
// another sees.
const ManifestMap& manifests() {
  static const ManifestMap instance = build_manifests();
  return instance;
}

// The command names a reference allows, in the order found.
std::vector<std::string> allowed_by(std::string_view reference) {
  // Each expanded permission carries its manifest key and rule, and each allowed command of the
  // rule is turned into a full name in expansion order. On failure, the EXPECT records the error
  // and an empty list is returned.
  auto found = expand_reference(manifests(), reference);
  // The ternary keeps error() from being read on a success.
  EXPECT_TRUE(found.ok()) << reference << ": " << (found.ok() ? "" : found.error());
  std::vector<std::string> out;
  if (!found) return out;
  for (const auto& permission : *found) {
    for (const auto& command : permission.rule->allowed_commands) {
      out.push_back(command_name(permission.manifest_key, command));
    }
  }
  return out;
}

TEST(Resolve, CommandNames) {
  // For "__app-acl__" the name stays bare; "core:" keys lose that prefix; other keys give
  // "plugin:<key>|<command>". plugin_of_command reads back the part between "plugin:" and "|", and
  // gives the empty string for a bare name.
  EXPECT_EQ(command_name("__app-acl__", "set_badge"), "set_badge");
  EXPECT_EQ(command_name("core:event", "listen"), "plugin:event|listen");
  EXPECT_EQ(command_name("os", "arch"), "plugin:os|arch");
  EXPECT_EQ(command_name("window-state", "filename"), "plugin:window-state|filename");
  EXPECT_EQ(plugin_of_command("plugin:event|listen"), "event");
  EXPECT_EQ(plugin_of_command("set_badge"), "");
}

TEST(Resolve, ReferencesAndDefaultSets) {
  using V = std::vector<std::string>;
  EXPECT_EQ(allowed_by("allow-set-badge"), V{"set_badge"});
  EXPECT_EQ(allowed_by("core:event:allow-listen"), V{"plugin:event|listen"});
  // This permission allows no command; it carries only the URL scope used by scope_url_test.
  EXPECT_EQ(allowed_by("opener:allow-default-urls"), V{});
  EXPECT_EQ(allowed_by("os:default"),
            (V{"plugin:os|arch", "plugin:os|exe_extension", "plugin:os|family", "plugin:os|locale",
               "plugin:os|os_type", "plugin:os|platform", "plugin:os|version"}));
  EXPECT_EQ(allowed_by("core:webview:default"),
            (V{"plugin:webview|get_all_webviews", "plugin:webview|webview_position",
               "plugin:webview|webview_size", "plugin:webview|internal_toggle_devtools"}));
  EXPECT_EQ(allowed_by("opener:default"),
            (V{"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"}));
  EXPECT_EQ(allowed_by("deep-link:default"), V{"plugin:deep-link|get_current"});
  EXPECT_EQ(allowed_by("core:path:default").size(), 8u);
  EXPECT_EQ(allowed_by("core:tray:default").size(), 12u);
  EXPECT_EQ(allowed_by("core:window:default").size(), 28u);
  EXPECT_EQ(allowed_by("core:app:default").size(), 8u);
  // A deny permission contributes no allowed command.
  EXPECT_TRUE(allowed_by("core:window:deny-close").empty());

  // core:default reaches permissions through two levels of sets: 8+4+28+4+8+5+1+22+12.
  const auto core = allowed_by("core:default");
  // The sum 8+4+28+4+8+5+1+22+12 gives 92. The set check below confirms that none of the 92 names
  // repeats.
  EXPECT_EQ(core.size(), 92u);
  // The first and last names pin the expansion order: the path set comes first and the tray set
  // last.
  EXPECT_EQ(core.front(), "plugin:path|resolve_directory");
  EXPECT_EQ(core.back(), "plugin:tray|set_show_menu_on_left_click");
  EXPECT_EQ(std::set<std::string>(core.begin(), core.end()).size(), 92u);
}

TEST(Resolve, UnknownReferencesAreErrors) {
  // Each must fail: an unknown manifest or permission, underscores where hyphens are used, a core
  // permission on the wrong key, bare names, empty segments, a core plugin without "core:", and
  // "core:" on a non-core plugin.
  for (const char* reference :
       {"nope:allow-x", "os:allow-nothing", "allow-set_badge", "core:window:allow-set_size",
        "core:allow-listen", "default", "os", "", ":", "os:", "core:event:listen",
        "event:allow-listen", "core:os:default"}) {
    EXPECT_FALSE(expand_reference(manifests(), reference).ok()) << reference;
  }
}

TEST(Resolve, ScopedPermissionWithCommandsGetsACommandScope) {
  // A copy, so the rules added below never reach the shared manifests.
  ManifestMap custom = manifests();
  PermissionRule rule;
  rule.identifier = "allow-open-docs";
  rule.allowed_commands = {"open_url"};
  // A permission with both commands and scope entries; per the test name, its scope becomes a
  // command scope rather than a global one.
  rule.scope_allow =
      std::vector<nlohmann::json>{nlohmann::json::object({{"url", "https://docs.test/*"}})};
  custom.at("opener").permissions.emplace(rule.identifier, rule);
  PermissionRule other_platform;
  other_platform.identifier = "allow-mac-only";
  other_platform.allowed_commands = {"open_path"};
  other_platform.platforms = std::vector<Target>{Target::kMacOS};
  custom.at("opener").permissions.emplace(other_platform.identifier, other_platform);

  Capability capability;
  capability.identifier = "docs";
  capability.local = true;
  capability.windows = {"main"};
  // The same reference appears twice, to show duplicates resolve to one entry.
  capability.permissions = {"opener:allow-open-docs", "opener:allow-mac-only",
                            "opener:allow-open-docs"};
  ResolvedAccess access;
  ASSERT_TRUE(resolve_capability(custom, capability, access).ok());
  // One command scope, stored at index 0; the open_url entry refers to it by that index.
  ASSERT_EQ(access.command_scopes.size(), 1u);
  const auto& entries = access.allowed.at("plugin:opener|open_url");
  ASSERT_EQ(entries.size(), 1u);  // named twice, resolved once
  EXPECT_EQ(entries[0].scope, std::optional<std::uint64_t>(0));
  EXPECT_EQ(access.command_scopes.at(0)->allow.size(), 1u);
  EXPECT_FALSE(access.allowed.contains("plugin:opener|open_path"));
  EXPECT_TRUE(access.global_scopes.empty());

  // A second capability resolved into the same access appends scope 1 and a second entry for
  // open_url, pointing at it.
  capability.identifier = "docs-2";
  ASSERT_TRUE(resolve_capability(custom, capability, access).ok());
  EXPECT_EQ(access.command_scopes.size(), 2u);
  EXPECT_EQ(access.allowed.at("plugin:opener|open_url")[1].scope, std::optional<std::uint64_t>(1));
}

TEST(Resolve, CapabilityForAnotherPlatformGrantsNothing) {
  // Resolution succeeds, but a capability limited to macOS adds no grant in this test.
  auto capability = parse_capability(
      R"({"identifier":"mac","platforms":["macOS"],"windows":["main"],"permissions":["os:default"]})");
  ASSERT_TRUE(capability.ok()) << capability.error();
  ResolvedAccess access;
  ASSERT_TRUE(resolve_capability(manifests(), *capability, access).ok());
  EXPECT_TRUE(access.allowed.empty());
}

TEST(Resolve, CapabilityWithoutOriginsGrantsNoCommand) {
  // With local false and no remote URLs, no caller can match, so the valid permissions still grant
  // nothing.
  auto capability = parse_capability(
      R"({"identifier":"none","local":false,"windows":["main"],"permissions":["os:default"]})");
  ASSERT_TRUE(capability.ok());
  ResolvedAccess access;
  ASSERT_TRUE(resolve_capability(manifests(), *capability, access).ok());
  EXPECT_TRUE(access.allowed.empty());
}

TEST(Resolve, ParsedCapabilityFields) {
  // "$schema" is accepted beside the known fields. Platform names use the mixed case "macOS" and
  // "iOS". The three failing inputs are an unknown platform, "remote" without "urls", and a
  // non-string permission.
  auto capability = parse_capability(R"({
    "$schema": "x", "identifier": "c", "description": "d", "local": false,
    "windows": ["main", "w-*"], "webviews": ["v"],
    "remote": {"urls": ["https://a.test", "https://b.test"]},
    "permissions": ["allow-set-badge"], "platforms": ["linux", "iOS"]})");
  ASSERT_TRUE(capability.ok()) << capability.error();
  EXPECT_EQ(capability->identifier, "c");
  EXPECT_EQ(capability->description, "d");
  EXPECT_FALSE(capability->local);
  EXPECT_EQ(capability->windows, (std::vector<std::string>{"main", "w-*"}));
  EXPECT_EQ(capability->webviews, std::vector<std::string>{"v"});
  EXPECT_EQ(capability->remote_urls,
            (std::vector<std::string>{"https://a.test", "https://b.test"}));
  EXPECT_EQ(capability->platforms, (std::vector<Target>{Target::kLinux, Target::kIOS}));
  EXPECT_FALSE(parse_capability(R"({"identifier":"c","permissions":[],"platforms":["amiga"]})"));
  EXPECT_FALSE(parse_capability(R"({"identifier":"c","permissions":[],"remote":{}})"));
  EXPECT_FALSE(parse_capability(R"({"identifier":"c","permissions":[1]})"));
}

}  // namespace
}  // namespace quillet::acl
