// The access authority: the permission manifests, the resolved access list of every capability
// added so far, and the answer to "may this page call this command?".
//
// A plain value without a lock of its own: whoever shares it between threads serialises
// check() and add_capability().
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "acl/records.h"
#include "base/result.h"

namespace quillet::acl {

// What travels with an allowed call: the entries that allowed it, the command scopes they refer
// to and the global scope of the command's manifest. Holds no reference into the authority.
struct Grant {
  std::vector<CommandAccess> entries;
  CommandScopes command_scopes;
  std::shared_ptr<const ScopeLists> global_scope;  // null when the manifest has none
};

class AccessAuthority {
 public:
  // The calling page: its window and webview labels, whether it is one of the application's own
  // embedded pages, its URL and its origin as the engine gives the document (self.origin: "null"
  // for an opaque origin, such as a frame sandboxed without allow-same-origin). A remote page is
  // matched by its URL only when its origin is the origin of that URL; a caller without one
  // matches no remote entry.
  struct Caller {
    std::string_view window;
    std::string_view webview;
    bool local = false;
    std::string_view url;
    std::string_view origin;
  };

  // The manifests of this build with the given capabilities (JSON texts) resolved in order.
  static Result<AccessAuthority> build(std::span<const std::string_view> capability_json_texts);

  // Parses and resolves one more capability and adds its grants to those held. On error nothing
  // is added.
  Result<void> add_capability(std::string_view json_text);

  // The grant for a call, or nullopt when the call is refused.
  std::optional<Grant> check(std::string_view command, const Caller& caller) const;

  const ManifestMap& manifests() const { return manifests_; }
  const CommandMap& allowed_commands() const { return access_.allowed; }
  const CommandMap& denied_commands() const { return access_.denied; }
  const CommandScopes& command_scopes() const { return access_.command_scopes; }
  const GlobalScopes& global_scopes() const { return access_.global_scopes; }
  // Identifiers of the capabilities added, in the order they were added.
  const std::vector<std::string>& capabilities() const { return capabilities_; }

 private:
  AccessAuthority() = default;

  ManifestMap manifests_;
  ResolvedAccess access_;
  std::vector<std::string> capabilities_;
};

// The refusal text for a command that no capability allows to the caller.
std::string not_allowed_message(std::string_view command);

}  // namespace quillet::acl
