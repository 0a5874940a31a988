// Randomised calls (fixed seed): a call is allowed exactly when the resolved list of this build
// grants it, i.e. in window "main", one of the four local commands from the local page or one of
// the fifteen remote commands from the hosted origin, by a document whose origin is not opaque.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "acl/resolve.h"
#include "base/ascii.h"
#include "base/url.h"
#include "support.h"

namespace quillet::acl {
namespace {

// The four commands the test's own model grants to the local page. The ASSERT_EQ below compares
// every call against this set, so it must name exactly what the compiled local capability grants.
// A command missing here, or one granted but not listed, fails the test.
const std::set<std::string> kLocalCommands{"choose_region", "get_shell_config", "open_workbench",
                                           "probe_workbench"};
// The fifteen commands the model grants to the hosted origin, spelled as command_name builds them:
// app commands bare, plugin commands as "plugin:<plugin>|<command>". Among these, the test expects
// only "plugin:opener|open_url" to carry a global scope.
const std::set<std::string> kRemoteCommands{"plugin:event|listen",
                                            "plugin:event|unlisten",
                                            "plugin:notification|is_permission_granted",
                                            "plugin:notification|notify",
                                            "plugin:notification|request_permission",
                                            "plugin:opener|open_url",
                                            "plugin:os|arch",
                                            "plugin:os|exe_extension",
                                            "plugin:os|family",
                                            "plugin:os|locale",
                                            "plugin:os|os_type",
                                            "plugin:os|platform",
                                            "plugin:os|version",
                                            "set_badge",
                                            "take_pending_deep_link"};

// Draws a uniform index in [0, size-1]. The vector must be non-empty, since size()-1 on an empty
// vector wraps to the largest size_t.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

// The length is drawn uniformly from 0 to max_length inclusive, so empty strings occur. For
// example, max_length 8 allows nine lengths. Each character is then drawn from the alphabet.
std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_length) {
  std::string out(std::uniform_int_distribution<std::size_t>(0, max_length)(rng), ' ');
  for (char& c : out)
    c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
  return out;
}

// The expected outcome is computed from the raw inputs alone, never from the authority, so the two
// derivations check each other on every draw.
TEST(AccessProperty, AllowedExactlyWhenTheResolvedListGrants) {
  const AccessAuthority acl = test::build_authority();

  // Every command name of the vocabulary, a few near misses and junk.
  std::vector<std::string> commands;
  // Collects the full name of every command named by any rule of any manifest, including commands
  // no capability grants. A name that appears in several rules is pushed several times, which
  // makes it more likely to be drawn.
  for (const auto& [key, manifest] : acl.manifests()) {
    for (const auto& [id, rule] : manifest.permissions) {
      for (const auto& c : rule.allowed_commands) commands.push_back(command_name(key, c));
    }
  }
  // Near misses of real names: an extra "core:" segment, an empty command or plugin, a missing
  // "plugin:" prefix, a hyphen or upper-case variant, a trailing segment, the empty string, and
  // names outside the vocabulary. None is in either expected set, so each must be refused.
  for (const char* extra :
       {"plugin:core:os|arch", "plugin:os|", "plugin:|arch", "os|arch", "set-badge", "SET_BADGE",
        "plugin:os|arch|x", "", "plugin:event|emit", "plugin:os|hostname"}) {
    commands.emplace_back(extra);
  }
  // Upper-case schemes and hosts exercise case-insensitive comparison. "app.example.com.evil.test"
  // and "example.com" test that the host must match whole, not by prefix or suffix.
  const std::vector<std::string> schemes{"https", "HTTPS", "http", "wss", "app"};
  const std::vector<std::string> hosts{"app.example.com", "APP.Example.COM",
                                       "evil.test",       "app.example.com.evil.test",
                                       "localhost",       "example.com"};
  // An empty port, ":443" and ":0443" all denote the https default port; ":8443" and ":80" do not.
  const std::vector<std::string> ports{"", ":443", ":0443", ":8443", ":80"};
  // Labels close to "main" check that the window label must match exactly. "Main", "main2", "mai"
  // and the empty label are all refused.
  const std::vector<std::string> labels{"main", "Main", "main2", "other", "", "mai"};
  // Characters that URL parsing treats specially, so random paths, queries and fragments can
  // contain "%", brackets, "@", ":" and "|".
  constexpr std::string_view kUrlChars = "abz09/%[]|@:._-~!$&'()*+,;=";

  // A fixed seed makes the call sequence, and so any failure, repeat on every run.
  std::mt19937 rng(20240611);
  int allowed_seen = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string& command = pick(rng, commands);
    const std::string& scheme = pick(rng, schemes);
    const std::string& host = pick(rng, hosts);
    const std::string& port = pick(rng, ports);
    std::string url = scheme + "://" + host + port;
    // The path, query and fragment are each appended independently with probability one half,
    // giving eight URL shapes per scheme, host and port.
    if (rng() % 2) url += "/" + random_text(rng, kUrlChars, 12);
    if (rng() % 2) url += "?" + random_text(rng, kUrlChars, 8);
    if (rng() % 2) url += "#" + random_text(rng, kUrlChars, 8);
    const std::string& window = pick(rng, labels);
    const std::string& webview = pick(rng, labels);
    // The local flag is drawn independently of the URL, so a local call may carry a remote-looking
    // URL. The model grants local commands on the flag alone.
    const bool local = rng() % 2;
    // One document in four is sandboxed into an opaque origin.
    const bool opaque = rng() % 4 == 0;
    // When the document is not opaque, the origin comes from the URL. A URL that url_origin cannot
    // read also yields "null".
    const std::string origin = opaque ? "null" : url_origin(url).value_or("null");

    const bool hosted_origin = ascii_lower(scheme) == "https" &&
                               ascii_lower(host) == "app.example.com" &&
                               (port.empty() || port == ":443" || port == ":0443");
    // The webview label plays no part in the model. Remote commands need the hosted origin and a
    // non-opaque origin; local commands need only the local flag and window "main".
    const bool expected =
        window == "main" && ((local && kLocalCommands.contains(command)) ||
                             (hosted_origin && !opaque && kRemoteCommands.contains(command)));

    // The context is passed as window, webview, local flag, page URL and origin.
    const auto grant = acl.check(command, {window, webview, local, url, origin});
    ASSERT_EQ(grant.has_value(), expected) << command << " window=" << window << " local=" << local
                                           << " url=" << url << " origin=" << origin;
    if (grant) {
      ++allowed_seen;
      // Checked only on granted calls: open_url must come with a global scope, and every other
      // granted command without one.
      EXPECT_EQ(grant->global_scope != nullptr, command == "plugin:opener|open_url");
    }
  }
  // Guards against a pass where every draw happens to be refused, which would say nothing about
  // the grant path.
  EXPECT_GT(allowed_seen, 20);  // the table reaches both outcomes
}

}  // namespace
}  // namespace quillet::acl
