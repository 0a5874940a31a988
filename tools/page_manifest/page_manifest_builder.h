// Build-time side of the embedded page manifest: reads the page directory, marks each page's
// <style> elements with the style-nonce placeholder, compresses every file with Brotli, collects
// the content-security hashes of the scripts, and writes all of it as C++ tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillet::tools {

struct BuiltPage {
  std::string path;                  // leading "/", "/" separators
  std::string content;               // the bytes that are served (after the nonce attribute)
  std::vector<std::uint8_t> brotli;  // `content` compressed at quality 11
};

struct BuiltManifest {
  std::vector<BuiltPage> pages;                   // in path order
  std::vector<std::string> global_script_hashes;  // every .js/.mjs page, in path order
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_script_hashes;  // per HTML
};

// "'sha256-" + standard base64 of the SHA-256 digest of `bytes` + "'".
std::string csp_sha256(std::string_view bytes);

// Adds nonce="<placeholder>" to every <style> start tag that has no nonce attribute yet.
std::string add_style_nonce(std::string_view html, std::string_view placeholder);

// The contents of the inline <script> elements (those without a src attribute), in order.
std::vector<std::string> inline_scripts(std::string_view html);

Result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes);

// Every regular file under `dir` (recursively) becomes a page under its relative path.
Result<BuiltManifest> build_page_manifest(const std::filesystem::path& dir,
                                          std::string_view nonce_placeholder);

// A C++ source defining the accessors of context/generated_tables.h for the pages.
std::string emit_manifest_source(const BuiltManifest& manifest);

}  // namespace quillet::tools
