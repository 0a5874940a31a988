// The manifests of the plugins the shell registers.
#include "acl/command_permissions.h"
#include "acl/manifests.h"

namespace quillet::acl {
namespace {

// The opener's URL permission: no command, four scope entries the opener checks URLs against.
PermissionRule opener_default_urls() {
  PermissionRule rule;
  rule.identifier = "allow-default-urls";
  std::vector<nlohmann::json> allow;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    allow.push_back(nlohmann::json::object({{"url", url}}));
  }
  rule.scope_allow = std::move(allow);
  return rule;
}

}  // namespace

// std::map::emplace leaves an existing entry in place, so if `out` already holds one of these
// keys, that entry is kept and the manifest built here is dropped.
void add_plugin_manifests(ManifestMap& out) {
  out.emplace("autostart",
              make_command_manifest({"disable", "enable", "is_enabled"},
                                    {{"allow-enable", "allow-disable", "allow-is-enabled"}}));

  out.emplace("deep-link",
              make_command_manifest({"get_current", "is_registered", "register", "unregister"},
                                    {{"allow-get-current"}}));

  out.emplace(
      "notification",
      make_command_manifest(
          {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
           "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
           "register_action_types", "register_listener", "remove_active", "remove_listener",
           "request_permission", "show"},
          {{"allow-is-permission-granted", "allow-request-permission", "allow-notify",
            "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
            "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
            "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
            "allow-delete-channel", "allow-create-channel", "allow-permission-state"}}));

  // The opener manifest is built as a local so its URL rule can be added to it before it is moved
  // into `out`. The name "allow-default-urls" in this list matches the identifier that
  // opener_default_urls() gives the rule.
  PermissionManifest opener =
      make_command_manifest({"open_path", "open_url", "reveal_item_in_dir"},
                            {{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}});
  PermissionRule default_urls = opener_default_urls();
  // The map key is copied from identifier before the rule is moved, because the pair builds its
  // first member before its second. If the manifest already has an entry under that identifier,
  // emplace keeps that entry.
  opener.permissions.emplace(default_urls.identifier, std::move(default_urls));
  out.emplace("opener", std::move(opener));

  out.emplace("os", make_command_manifest(
                        {"arch", "exe_extension", "family", "hostname", "locale", "os_type",
                         "platform", "version"},
                        {{"allow-arch", "allow-exe-extension", "allow-family", "allow-locale",
                          "allow-os-type", "allow-platform", "allow-version"}}));

  out.emplace("updater",
              make_command_manifest({"check", "download", "download_and_install", "install"},
                                    {{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}}));

  out.emplace("window-state",
              make_command_manifest(
                  {"filename", "restore_state", "save_window_state"},
                  {{"allow-filename", "allow-restore-state", "allow-save-window-state"}}));
}

}  // namespace quillet::acl
