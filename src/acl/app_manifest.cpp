// The application's own manifest: the six commands of the shell, no default set.
#include "acl/command_permissions.h"
#include "acl/manifests.h"

namespace quillet::acl {

void add_app_manifest(ManifestMap& out) {
  out.emplace(std::string(kAppManifestKey),
              make_command_manifest({"choose_region", "get_shell_config", "open_workbench",
                                     "probe_workbench", "set_badge", "take_pending_deep_link"},
                                    std::nullopt));
}

}  // namespace quillet::acl
