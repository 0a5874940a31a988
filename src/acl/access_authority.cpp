#include "acl/access_authority.h"

#include <algorithm>
#include <variant>

#include "acl/capability.h"
#include "acl/label_glob.h"
#include "acl/manifests.h"
#include "acl/resolve.h"
#include "acl/url_pattern.h"
#include "base/url.h"

namespace quillet::acl {
namespace {

// Matches entry origins against one caller, parsing the caller's URL at most once.
//
// A remote entry matches a document whose URL matches its pattern and whose own origin is that
// URL's: a document with an opaque origin (a frame sandboxed without allow-same-origin, which
// keeps the URL it was loaded from) has none of the rights of its address. For the http(s) URLs
// of remote patterns the engine's self.origin and the URL's origin are the same text.
class OriginMatcher {
 public:
  explicit OriginMatcher(const AccessAuthority::Caller& caller) : caller_(caller) {}

  bool matches(const Origin& origin) {
    if (std::holds_alternative<LocalOrigin>(origin)) return caller_.local;
    if (!parsed_) {
      url_ = parse_url(caller_.url);
      parsed_ = true;
    }
    return url_ && std::get<RemoteOrigin>(origin).pattern->matches(*url_) && origin_is_its_urls();
  }

 private:
  bool origin_is_its_urls() {
    if (!same_origin_) {
      same_origin_ = caller_.origin != kOpaqueOrigin && caller_.origin == url_origin(*url_);
    }
    return *same_origin_;
  }

  static constexpr std::string_view kOpaqueOrigin = "null";

  const AccessAuthority::Caller& caller_;
  bool parsed_ = false;
  std::optional<UrlParts> url_;
  std::optional<bool> same_origin_;
};

}  // namespace

Result<AccessAuthority> AccessAuthority::build(
    std::span<const std::string_view> capability_json_texts) {
  AccessAuthority authority;
  authority.manifests_ = build_manifests();
  for (std::string_view text : capability_json_texts) {
    if (auto added = authority.add_capability(text); !added) return make_error(added.error());
  }
  return authority;
}

Result<void> AccessAuthority::add_capability(std::string_view json_text) {
  auto capability = parse_capability(json_text);
  if (!capability) return make_error(capability.error());
  if (std::find(capabilities_.begin(), capabilities_.end(), capability->identifier) !=
      capabilities_.end()) {
    return make_error("capability `" + capability->identifier + "` is already present");
  }
  if (auto resolved = resolve_capability(manifests_, *capability, access_); !resolved) {
    return resolved;
  }
  capabilities_.push_back(capability->identifier);
  return {};
}

std::optional<Grant> AccessAuthority::check(std::string_view command, const Caller& caller) const {
  OriginMatcher origin(caller);
  if (const auto denied = access_.denied.find(command); denied != access_.denied.end()) {
    for (const CommandAccess& entry : denied->second) {
      if (origin.matches(entry.origin)) return std::nullopt;
    }
  }
  const auto allowed = access_.allowed.find(command);
  if (allowed == access_.allowed.end()) return std::nullopt;

  Grant grant;
  for (const CommandAccess& entry : allowed->second) {
    if (!origin.matches(entry.origin)) continue;
    if (!any_label_matches(entry.webviews, caller.webview) &&
        !any_label_matches(entry.windows, caller.window)) {
      continue;
    }
    grant.entries.push_back(entry);
    if (entry.scope)
      grant.command_scopes.emplace(*entry.scope, access_.command_scopes.at(*entry.scope));
  }
  if (grant.entries.empty()) return std::nullopt;

  const std::string_view plugin = plugin_of_command(command);
  auto global = access_.global_scopes.end();
  if (plugin.empty()) {
    global = access_.global_scopes.find(kAppManifestKey);
  } else {
    global = access_.global_scopes.find(plugin);
    if (global == access_.global_scopes.end()) {
      global = access_.global_scopes.find("core:" + std::string(plugin));
    }
  }
  if (global != access_.global_scopes.end()) grant.global_scope = global->second;
  return grant;
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace quillet::acl
