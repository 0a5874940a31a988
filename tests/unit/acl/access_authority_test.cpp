/*
 * Checks the access authority built from this build's capability files: which commands it resolves
 * and for which origin, which page callers each command admits, and how further capability texts
 * are added or refused. Each test calls build_authority for its own authority, so additions made
 * in one test never reach another. The call tests go through check, whose empty result means
 * refusal and whose grant carries the matching entries and, for the opener's URL command, the
 * opener's global URL scope. The add_capability tests read ok() and the error text, then confirm
 * that a refused text left the command map, capability list and opener scope unchanged.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "acl/access_authority.h"
#include "acl/scope_url.h"
#include "acl/url_pattern.h"
#include "support.h"

namespace quillet::acl {
namespace {

using quillet::testing::remote_caller_with_origin;
using test::build_authority;
using test::local_page;
using test::remote_page;

// One row of the expected access list: a command name and whether its single entry belongs to the
// local page or to the hosted origin.
struct Expected {
  const char* command;
  bool local;  // granted to the local page (else to the hosted origin)
};

// The resolved access list of this build, in stored order.
constexpr Expected kResolved[] = {
    {"choose_region", true},
    {"get_shell_config", true},
    {"open_workbench", true},
    {"plugin:event|listen", false},
    {"plugin:event|unlisten", false},
    {"plugin:notification|is_permission_granted", false},
    {"plugin:notification|notify", false},
    {"plugin:notification|request_permission", false},
    {"plugin:opener|open_url", false},
    {"plugin:os|arch", false},
    {"plugin:os|exe_extension", false},
    {"plugin:os|family", false},
    {"plugin:os|locale", false},
    {"plugin:os|os_type", false},
    {"plugin:os|platform", false},
    {"plugin:os|version", false},
    {"probe_workbench", true},
    {"set_badge", false},
    {"take_pending_deep_link", false},
};

// Walks allowed_commands in iteration order against kResolved row by row, so a missing, extra or
// reordered command fails as surely as a wrong origin. Each command must hold exactly one entry,
// for window main, with no webview patterns and no command scope.
TEST(AccessAuthority, ResolvedListOfThisBuild) {
  const AccessAuthority acl = build_authority();
  // Asserting the count first keeps the index i inside kResolved for the whole loop.
  ASSERT_EQ(acl.allowed_commands().size(), std::size(kResolved));
  std::size_t i = 0;
  for (const auto& [name, entries] : acl.allowed_commands()) {
    const Expected& want = kResolved[i++];
    EXPECT_EQ(name, want.command);
    ASSERT_EQ(entries.size(), 1u) << name;
    const CommandAccess& entry = entries[0];
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entry.webviews.empty()) << name;
    EXPECT_FALSE(entry.scope.has_value()) << name;
    if (want.local) {
      EXPECT_TRUE(std::holds_alternative<LocalOrigin>(entry.origin)) << name;
    } else {
      // ASSERT rather than EXPECT, because std::get on the next line would throw
      // bad_variant_access if the origin were local.
      ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(entry.origin)) << name;
      EXPECT_EQ(std::get<RemoteOrigin>(entry.origin).url, test::kOrigin) << name;
    }
  }
  EXPECT_TRUE(acl.denied_commands().empty());
  EXPECT_TRUE(acl.command_scopes().empty());
  // Both capabilities of the build are expected in this order, local before remote.
  EXPECT_EQ(acl.capabilities(), (std::vector<std::string>{"local", "remote"}));
}

// The opener is the only plugin with a global scope. Its allow list is compared as JSON arrays, so
// the order of the four URL patterns counts as well as their content.
TEST(AccessAuthority, GlobalScopeOfOpener) {
  const AccessAuthority acl = build_authority();
  ASSERT_EQ(acl.global_scopes().size(), 1u);
  const auto& scope = acl.global_scopes().at("opener");
  const auto expected = nlohmann::json::parse(
      R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_EQ(nlohmann::json(scope->allow), expected);
  EXPECT_TRUE(scope->deny.empty());
}

// One call to judge: the command name, the calling page (window, webview, local flag, URL and
// document origin) and whether a grant is expected.
struct CallCase {
  const char* command;
  quillet::testing::PageCaller caller;
  bool allowed;
};

TEST(AccessAuthority, CallsFromThePagesOfThisBuild) {
  const AccessAuthority acl = build_authority();
  // The cases are grouped by what decides them: the local flag, the hosted origin's scheme, host
  // and port, the window label, the document's own origin, and the command name. Path, query and
  // fragment never matter. An uppercase host and an explicit :443 still match the hosted origin. A
  // longer host ending, a subdomain, another port, another scheme, or the origin appearing only
  // inside the path do not.
  const CallCase cases[] = {
      // The local page reaches the four start-up commands and nothing of the hosted page.
      {"choose_region", local_page(), true},
      {"get_shell_config", local_page(), true},
      {"open_workbench", local_page(), true},
      {"probe_workbench", local_page(), true},
      {"set_badge", local_page(), false},
      {"take_pending_deep_link", local_page(), false},
      {"plugin:os|arch", local_page(), false},
      {"plugin:event|listen", local_page(), false},
      // The hosted workbench reaches its fifteen and none of the local page's.
      {"set_badge", remote_page("https://app.example.com"), true},
      {"plugin:os|arch", remote_page("https://app.example.com/"), true},
      {"plugin:os|version", remote_page("https://app.example.com/"), true},
      {"plugin:os|hostname", remote_page("https://app.example.com/"), false},
      {"choose_region", remote_page("https://app.example.com/"), false},
      {"get_shell_config", remote_page("https://app.example.com/"), false},
      {"open_workbench", remote_page("https://app.example.com/"), false},
      {"probe_workbench", remote_page("https://app.example.com/"), false},
      {"plugin:notification|show", remote_page("https://app.example.com/"), false},
      {"plugin:notification|cancel", remote_page("https://app.example.com/"), false},
      {"plugin:opener|open_path", remote_page("https://app.example.com/"), false},
      {"plugin:autostart|enable", remote_page("https://app.example.com/"), false},
      {"plugin:updater|check", remote_page("https://app.example.com/"), false},
      {"plugin:window|close", remote_page("https://app.example.com/"), false},
      // Any path, query or fragment of the hosted origin; the default port written out.
      {"set_badge", remote_page("https://app.example.com/chat/42/thread"), true},
      {"set_badge", remote_page("https://app.example.com/?q=[1]&x=|"), true},
      {"set_badge", remote_page("https://app.example.com/a#frag/ment?x"), true},
      {"set_badge", remote_page("https://app.example.com:443/deep?x=1#y"), true},
      {"set_badge", remote_page("https://APP.example.com/"), true},
      // Another host, scheme or port: nothing.
      {"set_badge", remote_page("http://app.example.com/"), false},
      {"set_badge", remote_page("https://app.example.com:8443/"), false},
      {"set_badge", remote_page("https://app.example.com.evil.test/"), false},
      {"set_badge", remote_page("https://evil.test/https://app.example.com/"), false},
      {"set_badge", remote_page("https://sub.app.example.com/"), false},
      {"set_badge", remote_page("wss://app.example.com/"), false},
      {"set_badge", remote_page("not a url"), false},
      {"set_badge", remote_page(""), false},
      // A window other than "main": nothing, whatever the origin.
      {"set_badge", remote_page("https://app.example.com/", "settings"), false},
      {"set_badge", remote_page("https://app.example.com/", "Main"), false},
      {"set_badge", remote_page("https://app.example.com/", "main2"), false},
      {"choose_region", local_page("other"), false},
      // The local flag alone decides for local entries.
      {"choose_region", remote_caller_with_origin(test::kLocalPage, "app://localhost"), false},
      // A remote document is judged by its URL only when its origin is that URL's: a frame
      // sandboxed without allow-same-origin ("null") or with any other origin has no rights.
      {"set_badge", remote_caller_with_origin("https://app.example.com/", "null"), false},
      {"plugin:os|arch", remote_caller_with_origin("https://app.example.com/x", "null"), false},
      {"set_badge", remote_caller_with_origin("https://app.example.com/", ""), false},
      {"set_badge", remote_caller_with_origin("https://app.example.com/", "https://evil.test"),
       false},
      {"set_badge",
       remote_caller_with_origin("https://app.example.com/", "https://app.example.com/"), false},
      {"set_badge", remote_caller_with_origin("https://app.example.com/", "http://app.example.com"),
       false},
      {"set_badge",
       remote_caller_with_origin("https://app.example.com:443/x", "https://app.example.com"), true},
      // Unknown and malformed names.
      {"unknown_command", local_page(), false},
      {"plugin:os|arch ", remote_page("https://app.example.com/"), false},
      {"plugin:core:os|arch", remote_page("https://app.example.com/"), false},
      {"", local_page(), false},
  };
  // Each failing case prints the command, window, local flag and URL, so a reader can tell which
  // row of the table broke.
  for (const CallCase& c : cases) {
    const auto grant = acl.check(c.command, c.caller);
    EXPECT_EQ(grant.has_value(), c.allowed)
        << c.command << " window=" << c.caller.window << " local=" << c.caller.local
        << " url=" << c.caller.url;
    // In the unchanged build every command has one origin entry, so any grant here must hold
    // exactly one.
    if (grant) {
      EXPECT_EQ(grant->entries.size(), 1u) << c.command;
    }
  }
}

// The refusal text embeds the full command name, plugin prefix and separator included.
TEST(AccessAuthority, RefusalText) {
  EXPECT_EQ(not_allowed_message("set_badge"), "Command set_badge not allowed by ACL");
  EXPECT_EQ(not_allowed_message("plugin:os|hostname"),
            "Command plugin:os|hostname not allowed by ACL");
}

// The grant is taken inside a block, so the authority is destroyed before the grant is read. The
// grant must therefore still give a usable scope and a working URL pattern on its own.
TEST(AccessAuthority, GrantCarriesTheOpenerScopeAndOutlivesTheAuthority) {
  std::optional<Grant> grant;
  {
    const AccessAuthority acl = build_authority();
    grant = acl.check("plugin:opener|open_url", remote_page("https://app.example.com/x"));
    ASSERT_TRUE(grant);
    // Only the opener's URL command carries the global scope; an OS command from the same page
    // gets none.
    EXPECT_FALSE(
        acl.check("plugin:os|arch", remote_page("https://app.example.com/"))->global_scope);
  }
  ASSERT_TRUE(grant->global_scope);
  EXPECT_EQ(grant->global_scope->allow.size(), 4u);
  // mailto:* admits any mailto address, while a file URL matches none of the four allowed schemes.
  EXPECT_TRUE(scope_url_allowed(*grant->global_scope, "mailto:someone@example.com"));
  EXPECT_FALSE(scope_url_allowed(*grant->global_scope, "file:///etc/passwd"));
  ASSERT_EQ(grant->entries.size(), 1u);
  // The remote entry's pattern still matches another path on the hosted origin after the authority
  // is gone.
  EXPECT_TRUE(std::get<RemoteOrigin>(grant->entries[0].origin)
                  .pattern->matches("https://app.example.com/y"));
}

// The template copy that set-up makes for a further region (compact, sorted keys, no $schema).
std::string region_copy(std::string_view id, std::string_view url) {
  auto copy = nlohmann::json::parse(remote_capability_json());
  copy.erase("$schema");
  copy["identifier"] = "remote-" + std::string(id);
  copy["remote"] = {{"urls", {url}}};
  return copy.dump();
}

// Adding a region copy must add no command names. Each of the fifteen hosted commands gains a
// second remote entry after the original, and local commands keep their single entry.
TEST(AccessAuthority, RegionCopyAddsASecondEntryPerRemoteCommand) {
  AccessAuthority acl = build_authority();
  // This is a copy, not a reference, so it still shows the original first entry of each command
  // after the addition.
  const auto before = acl.allowed_commands();
  ASSERT_TRUE(acl.add_capability(region_copy("eu", "https://eu.example.org")).ok());

  ASSERT_EQ(acl.allowed_commands().size(), before.size());
  int remote_commands = 0;
  for (const auto& [name, entries] : acl.allowed_commands()) {
    const auto& old = before.at(name);
    if (std::holds_alternative<LocalOrigin>(old[0].origin)) {
      EXPECT_EQ(entries.size(), 1u) << name;
      continue;
    }
    ++remote_commands;
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_EQ(std::get<RemoteOrigin>(entries[0].origin).url, test::kOrigin);
    EXPECT_EQ(std::get<RemoteOrigin>(entries[1].origin).url, "https://eu.example.org");
  }
  EXPECT_EQ(remote_commands, 15);
  // The copy carries opener:allow-default-urls again, and its four patterns are appended rather
  // than merged, giving 8.
  EXPECT_EQ(acl.global_scopes().at("opener")->allow.size(), 8u);
  EXPECT_EQ(acl.capabilities().back(), "remote-eu");

  EXPECT_TRUE(acl.check("set_badge", remote_page("https://eu.example.org/inbox")));
  EXPECT_TRUE(acl.check("set_badge", remote_page("https://app.example.com/inbox")));
  EXPECT_FALSE(acl.check("choose_region", remote_page("https://eu.example.org/")));
  EXPECT_FALSE(acl.check("set_badge", remote_page("https://eu.example.org/", "other")));
  // A call from the EU origin matches only the copy's entry, yet the grant carries the whole
  // merged opener scope of 8 patterns.
  const auto grant = acl.check("plugin:opener|open_url", remote_page("https://eu.example.org/"));
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->entries.size(), 1u);
  EXPECT_EQ(grant->global_scope->allow.size(), 8u);
}

TEST(AccessAuthority, BadCapabilitiesAreErrorsAndAddNothing) {
  AccessAuthority acl = build_authority();
  const auto allowed = acl.allowed_commands().size();
  // Covers unparsable JSON, a non-object, an unknown plugin, an unknown permission, an underscore
  // spelling, a bare default on the app manifest that has no default set, a misspelling after a
  // valid os:default, wrong types, missing fields, an unknown key, a non-boolean local, a bad URL
  // pattern and a duplicate identifier.
  const struct {
    const char* text;
    const char* mentions;
  } cases[] = {
      {"{", "invalid capability"},
      {"[]", "not a JSON object"},
      {R"({"identifier":"x","permissions":["nope:allow-x"]})", "nope"},
      {R"({"identifier":"x","permissions":["os:allow-nothing"]})", "os:allow-nothing"},
      {R"({"identifier":"x","permissions":["allow-set_badge"]})", "allow-set_badge"},
      {R"({"identifier":"x","permissions":["default"]})", "no default set"},
      {R"({"identifier":"x","windows":["main"],"permissions":["os:default","os:allow-hostnam"]})",
       "os:allow-hostnam"},
      {R"({"identifier":"x","permissions":"os:default"})", "permissions"},
      {R"({"identifier":"x"})", "permissions"},
      {R"({"permissions":[]})", "identifier"},
      {R"({"identifier":"x","permissions":[],"window":["main"]})", "window"},
      {R"({"identifier":"x","local":"yes","permissions":[]})", "local"},
      {R"({"identifier":"x","remote":{"urls":["https://a.test/(["]},"permissions":[]})", "URL"},
      {R"({"identifier":"remote","permissions":[]})", "already present"},
  };
  for (const auto& c : cases) {
    const auto added = acl.add_capability(c.text);
    ASSERT_FALSE(added.ok()) << c.text;
    EXPECT_NE(added.error().find(c.mentions), std::string::npos) << added.error();
  }
  // The text with a valid os:default before its bad entry must not have added the OS commands, so
  // the count stays as built.
  EXPECT_EQ(acl.allowed_commands().size(), allowed);
  EXPECT_EQ(acl.capabilities().size(), 2u);
  EXPECT_EQ(acl.global_scopes().at("opener")->allow.size(), 4u);
}

// Capability texts are read like every JSON text from outside: a NUL byte after the object and
// nesting beyond the reading limit are refused, not cut short or followed into a stack overflow.
TEST(AccessAuthority, CapabilityTextsAreReadWithinBounds) {
  AccessAuthority acl = build_authority();
  const std::string good = R"({"identifier":"bounded","permissions":[]})";
  // The first text is a valid object followed by a NUL and trailing bytes. The second nests 100000
  // arrays inside a string field's place.
  const std::string cases[] = {
      good + std::string(1, '\0') + "garbage",
      R"({"identifier":"bounded","permissions":[],"description":)" + std::string(100000, '[') +
          std::string(100000, ']') + "}",
  };
  for (const auto& text : cases) {
    const auto added = acl.add_capability(text);
    ASSERT_FALSE(added.ok()) << text.substr(0, 60);
    EXPECT_NE(added.error().find("invalid capability"), std::string::npos) << added.error();
  }
  EXPECT_EQ(acl.capabilities().size(), 2u);
  // The same object without the trailing bytes is accepted, so identifier bounded was not taken up
  // by the refused attempts.
  EXPECT_TRUE(acl.add_capability(good).ok());
}

TEST(AccessAuthority, DeniedEntriesComeFirst) {
  AccessAuthority acl = build_authority();
  // Both allowed and denied for the hosted origin: refused.
  ASSERT_TRUE(
      acl.add_capability(
             R"({"identifier":"deny-badge","local":false,"windows":["*"],)"
             R"("remote":{"urls":["https://app.example.com"]},)"
             R"("permissions":["deny-set-badge","core:menu:allow-new","core:menu:deny-new"]})")
          .ok());
  // A deny entry for the same origin outweighs both the build's allow entry and an allow in the
  // same capability.
  EXPECT_FALSE(acl.check("set_badge", remote_page("https://app.example.com/")));
  // A core:menu permission governs the command named plugin:menu|new when called.
  EXPECT_FALSE(acl.check("plugin:menu|new", remote_page("https://app.example.com/")));
  // The denial covers its origin only.
  ASSERT_TRUE(acl.add_capability(R"({"identifier":"elsewhere","local":false,"windows":["*"],)"
                                 R"("remote":{"urls":["https://other.example.com"]},)"
                                 R"("permissions":["allow-set-badge"]})")
                  .ok());
  // The denial is tied to app.example.com only, and windows [*] lets any window label from the
  // other origin through.
  EXPECT_TRUE(acl.check("set_badge", remote_page("https://other.example.com/", "any-window")));
}

TEST(AccessAuthority, LabelGlobsAndWebviewPatterns) {
  AccessAuthority acl = build_authority();
  // The tools capability grants a call when its window matches tool-* or its webview is inspector.
  ASSERT_TRUE(acl.add_capability(R"({"identifier":"tools","local":true,"windows":["tool-*"],)"
                                 R"("webviews":["inspector"],"permissions":["os:allow-hostname"]})")
                  .ok());
  const struct {
    const char* window;
    const char* webview;
    bool allowed;
  } cases[] = {
      {"tool-1", "x", true},       {"tool-", "x", true},    {"tool", "x", false},
      {"main", "inspector", true}, {"main", "main", false}, {"tool-a/b", "", true},
  };
  for (const auto& c : cases) {
    // Every caller is a local page, so only the labels decide. hostname is outside the build's
    // list, so any grant comes from tools alone.
    EXPECT_EQ(acl.check("plugin:os|hostname",
                        {c.window, c.webview, true, test::kLocalPage, "app://localhost"})
                  .has_value(),
              c.allowed)
        << c.window << " " << c.webview;
  }
}

// core:default expands to the default sets of the core manifests, granting their allow-permissions
// to the local page in window main.
TEST(AccessAuthority, CoreDefaultReachesEveryCoreDefaultSet) {
  AccessAuthority acl = build_authority();
  ASSERT_TRUE(
      acl.add_capability(
             R"({"identifier":"core","local":true,"windows":["main"],"permissions":["core:default"]})")
          .ok());
  const auto caller = local_page();
  for (const char* command :
       {"plugin:path|resolve_directory", "plugin:event|emit_to", "plugin:window|scale_factor",
        "plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
        "plugin:app|platform_version", "plugin:image|rgba", "plugin:resources|close",
        "plugin:menu|set_icon", "plugin:tray|set_show_menu_on_left_click"}) {
    EXPECT_TRUE(acl.check(command, caller)) << command;
  }
  // Commands outside those default sets stay refused, and plugin:os|arch stays granted to the
  // hosted origin only.
  for (const char* command :
       {"plugin:window|close", "plugin:window|toggle_maximize", "plugin:app|exit",
        "plugin:app|set_dock_visibility", "plugin:webview|print", "plugin:os|arch"}) {
    EXPECT_FALSE(acl.check(command, caller)) << command;
  }
  // path 8, event 4 (listen and unlisten already held), window 28, webview 4, app 8, image 5,
  // resources 1, menu 22, tray 12.
  EXPECT_EQ(acl.allowed_commands().size(), 19u + 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12 - 2);
}

}  // namespace
}  // namespace quillet::acl
