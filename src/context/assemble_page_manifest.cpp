/*
 * Copies the build's generated tables into an owning PageManifest: each page's compressed bytes
 * keyed by path, the global script hashes in table order, and each HTML page's inline script
 * hashes keyed by path.
 */
#include "context/generated_tables.h"
#include "context/page_manifest.h"

namespace quillet::context {

PageManifest assemble_page_manifest() {
  PageManifest manifest;
  // std::map::emplace keeps the first entry when a path repeats in the table.
  for (const auto& page : generated::page_table())
    manifest.pages.emplace(std::string(page.path),
                           std::vector<std::uint8_t>(page.data.begin(), page.data.end()));
  for (const auto hash : generated::global_script_hashes())
    manifest.global_script_hashes.emplace_back(hash);
  for (const auto& entry : generated::inline_script_hashes())
    manifest.inline_script_hashes.emplace(
        std::string(entry.path),
        std::vector<std::string>(entry.hashes.begin(), entry.hashes.end()));
  return manifest;
}

}  // namespace quillet::context
