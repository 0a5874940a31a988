// The core manifests of the webview-window platform (the window manifest has its own file).
#include "acl/command_permissions.h"
#include "acl/manifests.h"

namespace quillet::acl {

// Every manifest here except the umbrella is built by make_command_manifest. So each listed
// command gets allow-<c> and deny-<c>, and each default-set entry must match one of those
// identifiers exactly, with underscores turned into hyphens. For example, "remove_at" gives
// "allow-remove-at".
void add_core_manifests(ManifestMap& out) {
  // The umbrella has no permissions of its own. Its default set names other manifests' default
  // sets as "<manifest key>:default". The core:window manifest it names is added by
  // add_window_manifest, not in this function.
  PermissionManifest umbrella;
  umbrella.default_set =
      make_default_set({"core:path:default", "core:event:default", "core:window:default",
                        "core:webview:default", "core:app:default", "core:image:default",
                        "core:resources:default", "core:menu:default", "core:tray:default"});
  out.emplace("core", std::move(umbrella));

  // The default set covers 8 of the 16 commands. It leaves out app_hide, app_show,
  // default_window_icon, exit, fetch_data_store_identifiers, remove_data_store, set_app_theme and
  // set_dock_visibility, which appear only through their own allow- and deny- permissions.
  out.emplace("core:app",
              make_command_manifest(
                  {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
                   "fetch_data_store_identifiers", "identifier", "name", "platform_version",
                   "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                   "set_dock_visibility", "supports_multiple_windows", "version"},
                  {{"allow-version", "allow-name", "allow-platform-version", "allow-identifier",
                    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                    "allow-supports-multiple-windows"}}));

  // All four event commands are in the default set.
  out.emplace(
      "core:event",
      make_command_manifest({"emit", "emit_to", "listen", "unlisten"},
                            {{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}}));

  // The default set names all five image commands. Each manifest has its own permissions map, so
  // "allow-new" here does not clash with "allow-new" in core:menu or core:tray.
  out.emplace("core:image",
              make_command_manifest({"from_bytes", "from_path", "new", "rgba", "size"},
                                    {{"allow-new", "allow-from-bytes", "allow-from-path",
                                      "allow-rgba", "allow-size"}}));

  // The default set names every one of the 22 menu commands, the two _for_nsapp ones included. It
  // does so in its own order, which make_default_set keeps, while the order of the command list
  // only affects the order in which permissions are added.
  out.emplace("core:menu", make_command_manifest({"append",
                                                  "create_default",
                                                  "get",
                                                  "insert",
                                                  "is_checked",
                                                  "is_enabled",
                                                  "items",
                                                  "new",
                                                  "popup",
                                                  "prepend",
                                                  "remove",
                                                  "remove_at",
                                                  "set_accelerator",
                                                  "set_as_app_menu",
                                                  "set_as_help_menu_for_nsapp",
                                                  "set_as_window_menu",
                                                  "set_as_windows_menu_for_nsapp",
                                                  "set_checked",
                                                  "set_enabled",
                                                  "set_icon",
                                                  "set_text",
                                                  "text"},
                                                 {{"allow-new",
                                                   "allow-append",
                                                   "allow-prepend",
                                                   "allow-insert",
                                                   "allow-remove",
                                                   "allow-remove-at",
                                                   "allow-items",
                                                   "allow-get",
                                                   "allow-popup",
                                                   "allow-create-default",
                                                   "allow-set-as-app-menu",
                                                   "allow-set-as-window-menu",
                                                   "allow-text",
                                                   "allow-set-text",
                                                   "allow-is-enabled",
                                                   "allow-set-enabled",
                                                   "allow-set-accelerator",
                                                   "allow-set-as-windows-menu-for-nsapp",
                                                   "allow-set-as-help-menu-for-nsapp",
                                                   "allow-is-checked",
                                                   "allow-set-checked",
                                                   "allow-set-icon"}}));

  // The default set names all eight path commands.
  out.emplace("core:path",
              make_command_manifest(
                  {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                   "resolve_directory"},
                  {{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}}));

  // A single command, close, which is also the whole default set.
  out.emplace("core:resources", make_command_manifest({"close"}, {{"allow-close"}}));

  // The default set names all twelve tray commands, the three set_icon variants included, each by
  // its own hyphenated identifier.
  out.emplace("core:tray",
              make_command_manifest(
                  {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                   "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
                  {{"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                    "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
                    "allow-set-temp-dir-path", "allow-set-icon-as-template",
                    "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}}));

  // Only 4 of the 18 webview commands are in the default set: get_all_webviews, webview_position,
  // webview_size and internal_toggle_devtools. The other 14, such as create_webview or
  // webview_close, appear only through their own allow- and deny- permissions.
  out.emplace("core:webview",
              make_command_manifest(
                  {"clear_all_browsing_data", "create_webview", "create_webview_window",
                   "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                   "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                   "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                   "webview_hide", "webview_position", "webview_show", "webview_size"},
                  {{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                    "allow-internal-toggle-devtools"}}));
}

}  // namespace quillet::acl
