/*
 * Checks the permission manifests that build_manifests produces: their keys and stored order, the
 * permission and default-set counts of each, the allow/deny naming rule, the byte order in which
 * ids are stored, and the opener's scope-only URL permission. The map is built once and shared
 * through a function-local static, so every test reads the same instance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "acl/command_permissions.h"
#include "acl/manifests.h"

namespace quillet::acl {
namespace {

// A function-local static is initialised once, on the first call, even with several threads, and
// it lives until exit.
const ManifestMap& manifests() {
  static const ManifestMap instance = build_manifests();
  return instance;
}

// Permission ids in map iteration order, for the tests that check stored order.
std::vector<std::string> keys_of(const std::map<std::string, PermissionRule>& permissions) {
  std::vector<std::string> out;
  for (const auto& [key, rule] : permissions) out.push_back(key);
  return out;
}

// Each manifest must match its row in both key order and counts. No manifest may carry permission
// sets or a global scope schema.
TEST(Manifests, EighteenInStoredOrderWithTheirCounts) {
  const struct {
    const char* key;
    std::size_t permissions;
    int default_entries;  // -1: no default set
  } expected[] = {
      {"__app-acl__", 12, -1}, {"autostart", 6, 3},      {"core", 0, 9},
      {"core:app", 32, 8},     {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1},
      {"core:tray", 24, 12},   {"core:webview", 36, 4},  {"core:window", 158, 28},
      {"deep-link", 8, 1},     {"notification", 34, 17}, {"opener", 7, 3},
      {"os", 16, 7},           {"updater", 8, 4},        {"window-state", 6, 3},
  };
  ASSERT_EQ(manifests().size(), std::size(expected));
  std::size_t i = 0;
  for (const auto& [key, manifest] : manifests()) {
    const auto& want = expected[i++];
    EXPECT_EQ(key, want.key);
    EXPECT_EQ(manifest.permissions.size(), want.permissions) << key;
    if (want.default_entries < 0) {
      EXPECT_FALSE(manifest.default_set) << key;
    } else {
      ASSERT_TRUE(manifest.default_set) << key;
      EXPECT_EQ(manifest.default_set->identifier, "default");
      EXPECT_EQ(manifest.default_set->description, "");
      EXPECT_EQ(manifest.default_set->permissions.size(),
                static_cast<std::size_t>(want.default_entries))
          << key;
    }
    EXPECT_TRUE(manifest.permission_sets.empty()) << key;
    EXPECT_FALSE(manifest.global_scope_schema) << key;
  }
}

// Every permission but the opener's URL permission follows the allow/deny rule, with every
// optional field absent; allow-permissions are stored first.
TEST(Manifests, EveryPermissionFollowsTheRule) {
  // Allow-permissions must come first. Each covers one hyphen-free command whose hyphenated name
  // gives its id, and each has a deny twin denying the same command.
  std::size_t total = 0;
  for (const auto& [key, manifest] : manifests()) {
    std::size_t allows = 0;
    bool seen_deny = false;
    for (const auto& [id, rule] : manifest.permissions) {
      ++total;
      EXPECT_EQ(id, rule.identifier);
      EXPECT_EQ(id.find('_'), std::string::npos) << id;
      EXPECT_FALSE(rule.description || rule.platforms || rule.version) << key << " " << id;
      // allow-default-urls grants only a URL scope, so it skips the scope check and the allow/deny
      // pairing.
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(rule.scope_allow || rule.scope_deny) << key << " " << id;
      if (id.starts_with("allow-")) {
        EXPECT_FALSE(seen_deny) << key << " " << id;
        ++allows;
        ASSERT_EQ(rule.allowed_commands.size(), 1u);
        EXPECT_TRUE(rule.denied_commands.empty());
        EXPECT_EQ("allow-" + hyphenate(rule.allowed_commands[0]), id);
        EXPECT_EQ(rule.allowed_commands[0].find('-'), std::string::npos);
        // Its deny twin exists and denies the same command.
        const auto twin = manifest.permissions.find("deny-" + id.substr(6));
        ASSERT_NE(twin, manifest.permissions.end()) << key << " " << id;
        EXPECT_EQ(twin->second.denied_commands, rule.allowed_commands);
        EXPECT_TRUE(twin->second.allowed_commands.empty());
      } else {
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        seen_deny = true;
        ASSERT_EQ(rule.denied_commands.size(), 1u);
      }
    }
    // Apart from the opener's scope permission, every permission is half of a pair. Opener, for
    // example, has 7 permissions, 6 of them paired, so it has 3 allows.
    const std::size_t rule_made = manifest.permissions.size() - (key == "opener" ? 1 : 0);
    EXPECT_EQ(allows * 2, rule_made) << key;
  }
  // 427 in all: app 12, core:app through core:menu 94, core:path through core:webview 78,
  // core:window 158, and autostart plus deep-link through window-state 85.
  EXPECT_EQ(total, 12u + 94 + 78 + 158 + 85);
}

TEST(Manifests, DefaultSetsNameExistingAllowPermissionsInWrittenOrder) {
  // Members of the core set must be references of the form <manifest>:default naming a manifest
  // that has a default set. Members of any other set must be existing allow-permission ids.
  for (const auto& [key, manifest] : manifests()) {
    if (!manifest.default_set) continue;
    for (const std::string& member : manifest.default_set->permissions) {
      if (key == "core") {
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // 8 is the length of :default, so core:path:default looks up core:path.
        const auto named = manifests().find(member.substr(0, member.size() - 8));
        ASSERT_NE(named, manifests().end()) << member;
        EXPECT_TRUE(named->second.default_set) << member;
        continue;
      }
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
    }
  }
  auto set_of = [](const char* key) { return manifests().at(key).default_set->permissions; };
  const struct {
    const char* key;
    const char* first;
    const char* last;
  } ends[] = {
      {"core", "core:path:default", "core:tray:default"},
      {"core:app", "allow-version", "allow-supports-multiple-windows"},
      {"core:menu", "allow-new", "allow-set-icon"},
      {"core:path", "allow-resolve-directory", "allow-is-absolute"},
      {"core:tray", "allow-new", "allow-set-show-menu-on-left-click"},
      {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"notification", "allow-is-permission-granted", "allow-permission-state"},
      {"opener", "allow-open-url", "allow-default-urls"},
  };
  // Front and back pin each set's written order, which differs from the map's byte order.
  for (const auto& e : ends) {
    EXPECT_EQ(set_of(e.key).front(), e.first) << e.key;
    EXPECT_EQ(set_of(e.key).back(), e.last) << e.key;
  }
  EXPECT_EQ(set_of("core:app")[2], "allow-platform-version");
  EXPECT_EQ(set_of("updater"),
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
  EXPECT_EQ(set_of("deep-link"), std::vector<std::string>{"allow-get-current"});
  EXPECT_EQ(set_of("core:resources"), std::vector<std::string>{"allow-close"});
  // The hostname, toggle_maximize and open_path permissions exist, but none of them is in its
  // manifest's default set.
  const auto os = set_of("os");
  EXPECT_EQ(std::count(os.begin(), os.end(), "allow-hostname"), 0);
  const auto window = set_of("core:window");
  EXPECT_EQ(std::count(window.begin(), window.end(), "allow-toggle-maximize"), 0);
  const auto opener = set_of("opener");
  EXPECT_EQ(std::count(opener.begin(), opener.end(), "allow-open-path"), 0);
}

// Map order is the byte order of the ids, so a prefix sorts before its longer forms, as in
// allow-download before allow-download-and-install. Every allow- id also sorts before every deny-
// id.
TEST(Manifests, StoredOrderIsByteOrderWithPrefixesFirst) {
  const struct {
    const char* key;
    std::vector<std::string> in_order;
  } cases[] = {
      {"core:window", {"allow-set-size", "allow-set-size-constraints"}},
      {"core:window", {"allow-set-fullscreen", "allow-set-fullscreen-on-monitor"}},
      {"core:tray",
       {"allow-set-icon", "allow-set-icon-as-template", "allow-set-icon-with-as-template"}},
      {"updater", {"allow-download", "allow-download-and-install", "allow-install"}},
      {"core:app", {"allow-name", "allow-platform-version", "allow-register-listener"}},
      {"opener",
       {"allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
        "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"}},
      {"__app-acl__",
       {"allow-choose-region", "allow-get-shell-config", "allow-open-workbench",
        "allow-probe-workbench", "allow-set-badge", "allow-take-pending-deep-link",
        "deny-choose-region", "deny-get-shell-config", "deny-open-workbench",
        "deny-probe-workbench", "deny-set-badge", "deny-take-pending-deep-link"}},
  };
  for (const auto& c : cases) {
    const auto keys = keys_of(manifests().at(c.key).permissions);
    // Each id is searched from the position of the previous one, so a missing id, or one stored
    // earlier, ends the search at end().
    auto at = keys.begin();
    for (const std::string& id : c.in_order) {
      at = std::find(at, keys.end(), id);
      ASSERT_NE(at, keys.end()) << c.key << ": " << id << " missing or out of order";
    }
  }
  EXPECT_EQ(keys_of(manifests().at("core:resources").permissions),
            (std::vector<std::string>{"allow-close", "deny-close"}));
}

// Ids use hyphens and commands use underscores. Only the hyphenated spelling is a key, and a
// deny-permission allows nothing.
TEST(Manifests, ThePermissionOfACommandCoversThatCommandOnly) {
  const struct {
    const char* key;
    const char* id;
    const char* command;
  } cases[] = {
      {"core:window", "allow-set-fullscreen", "set_fullscreen"},
      {"core:window", "allow-set-size", "set_size"},
      {"core:window", "allow-start-dragging", "start_dragging"},
      {"core:window", "allow-set-visible-on-all-workspaces", "set_visible_on_all_workspaces"},
      {"core:event", "allow-emit", "emit"},
      {"core:event", "allow-emit-to", "emit_to"},
      {"core:image", "allow-new", "new"},
      {"core:menu", "allow-new", "new"},
      {"core:path", "allow-is-absolute", "is_absolute"},
      {"updater", "allow-download-and-install", "download_and_install"},
      {"core:app", "allow-platform-version", "platform_version"},
  };
  for (const auto& c : cases) {
    const auto& rule = manifests().at(c.key).permissions.at(c.id);
    EXPECT_EQ(rule.allowed_commands, std::vector<std::string>{c.command}) << c.key << " " << c.id;
  }
  const auto& window = manifests().at("core:window").permissions;
  EXPECT_FALSE(window.contains("allow-set_visible_on_all_workspaces"));
  EXPECT_FALSE(manifests().at("updater").permissions.contains("allow-download_and_install"));
  EXPECT_TRUE(window.at("deny-close").allowed_commands.empty());
}

// Collects the commands of window allow-permissions outside the default set and expects 51. Since
// 37 of them are setters, the other 14 must all come from the named list.
TEST(Manifests, WindowCommandsOutsideTheDefaultSet) {
  const auto& manifest = manifests().at("core:window");
  std::set<std::string> in_default;
  for (const auto& id : manifest.default_set->permissions) {
    // Each default member maps to its single command, relying on the one-command rule checked
    // above.
    in_default.insert(manifest.permissions.at(id).allowed_commands[0]);
  }
  std::vector<std::string> outside;
  for (const auto& [id, rule] : manifest.permissions) {
    // Deny-permissions have no allowed commands, so this skips them.
    if (!rule.allowed_commands.empty() && !in_default.contains(rule.allowed_commands[0])) {
      outside.push_back(rule.allowed_commands[0]);
    }
  }
  ASSERT_EQ(outside.size(), 51u);
  for (const auto& command : outside) {
    const bool listed =
        command.starts_with("set_") || std::set<std::string>{"center",
                                                             "close",
                                                             "create",
                                                             "destroy",
                                                             "hide",
                                                             "maximize",
                                                             "minimize",
                                                             "request_user_attention",
                                                             "show",
                                                             "start_dragging",
                                                             "start_resize_dragging",
                                                             "toggle_maximize",
                                                             "unmaximize",
                                                             "unminimize"}
                                           .contains(command);
    EXPECT_TRUE(listed) << command;
  }
  EXPECT_EQ(std::count_if(outside.begin(), outside.end(),
                          [](const std::string& c) { return c.starts_with("set_"); }),
            37);
}

// allow-default-urls allows and denies no command. It only contributes the four-pattern URL allow
// scope that the authority exposes as the opener's global scope.
TEST(Manifests, OpenerUrlPermissionGrantsScopeOnly) {
  const auto& rule = manifests().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(rule.allowed_commands.empty());
  EXPECT_TRUE(rule.denied_commands.empty());
  EXPECT_FALSE(rule.scope_deny);
  ASSERT_TRUE(rule.scope_allow);
  EXPECT_EQ(nlohmann::json(*rule.scope_allow),
            nlohmann::json::parse(
                R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

}  // namespace
}  // namespace quillet::acl
