// The permission vocabulary of this build: the application's own manifest, the core manifests
// of the webview-window platform and the manifests of the registered plugins.
#pragma once

#include "acl/records.h"

namespace quillet::acl {

// The 18 manifests, keyed by manifest key.
ManifestMap build_manifests();

// The parts of build_manifests(), each adding its manifests to `out`.
void add_app_manifest(ManifestMap& out);      // "__app-acl__"
void add_core_manifests(ManifestMap& out);    // core, core:app, core:event, core:image, core:menu,
                                              // core:path, core:resources, core:tray, core:webview
void add_window_manifest(ManifestMap& out);   // core:window
void add_plugin_manifests(ManifestMap& out);  // autostart, deep-link, notification, opener, os,
                                              // updater, window-state

}  // namespace quillet::acl
