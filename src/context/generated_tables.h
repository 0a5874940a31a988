// Tables that the build generates: the embedded pages (tools/page_manifest) and the default
// window icon (tools/icon_table). Each accessor is defined in a generated source.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillet::context::generated {

struct PageTableEntry {
  std::string_view path;               // leading "/"
  std::span<const std::uint8_t> data;  // Brotli-compressed file bytes
};

struct InlineHashEntry {
  std::string_view path;                     // an HTML page
  std::span<const std::string_view> hashes;  // its inline scripts' hashes
};

struct IconTable {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows from the top
};

std::span<const PageTableEntry> page_table();
std::span<const std::string_view> global_script_hashes();
std::span<const InlineHashEntry> inline_script_hashes();
IconTable default_icon_table();

}  // namespace quillet::context::generated
