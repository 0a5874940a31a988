// The embedded local page: its files, Brotli-compressed, and their content-security hashes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::context {

// Value of the nonce attribute that the build puts on a page's <style> element. The page
// service replaces it with a fresh nonce for every response and names that nonce in the
// policy's style sources.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUILLET_STYLE_NONCE__";

struct PageManifest {
  // Path with a leading "/" (as under the page directory) -> the file's Brotli-compressed bytes.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> pages;
  // "'sha256-<base64>'" of every script file among the pages, in path order.
  std::vector<std::string> global_script_hashes;
  // Path of every HTML page -> the hashes, in the same form, of its inline scripts.
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;
};

// The decompressed bytes of the page at exactly `path`; nothing for an unknown path (or for
// stored bytes that do not decompress).
std::optional<std::vector<std::uint8_t>> lookup_page(const PageManifest& manifest,
                                                     std::string_view path);

}  // namespace quillet::context

namespace quillet::context {

// The manifest of this build, from the generated page table, global script hash list and
// inline script hash table.
PageManifest assemble_page_manifest();

}  // namespace quillet::context
