/*
 * Collects every manifest of the build into one map by calling each adder in turn.
 */
#include "acl/manifests.h"

namespace quillet::acl {

ManifestMap build_manifests() {
  ManifestMap manifests;
  add_app_manifest(manifests);
  add_core_manifests(manifests);
  add_window_manifest(manifests);
  add_plugin_manifests(manifests);
  return manifests;
}

}  // namespace quillet::acl
