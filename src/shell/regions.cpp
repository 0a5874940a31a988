/*
 * Trims region URLs by decoding UTF-8 at both ends, dropping Unicode White_Space and then trailing
 * slashes. It builds the region table from the build settings through that trim and picks the
 * selected region from the stored preference or from a one-entry table. Each call rebuilds the
 * table afresh.
 */
#include "shell/regions.h"

#include <mutex>

namespace quillet::shell {
namespace {

// Unicode White_Space code points: tab through carriage return, space, next line, no-break space,
// and the separators from U+1680 up to the ideographic space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence that starts at `text[at]`; gives its length, or 0 when the bytes
// there are not a well-formed sequence.
std::size_t decode_at(std::string_view text, std::size_t at, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  // The lead byte picks the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four. A continuation byte or 0xF8 and above gives 0.
  std::size_t length = c < 0x80           ? 1
                       : (c >> 5) == 0x6  ? 2
                       : (c >> 4) == 0xE  ? 3
                       : (c >> 3) == 0x1E ? 4
                                          : 0;
  // A sequence cut off by the end of the text counts as malformed.
  if (length == 0 || at + length > text.size()) return 0;
  char32_t value = length == 1   ? c
                   : length == 2 ? (c & 0x1F)
                   : length == 3 ? (c & 0x0F)
                                 : (c & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  out = value;
  return length;
}

}  // namespace

std::string trim_region_url(std::string_view url) {
  std::size_t begin = 0;
  char32_t c = 0;
  // Stops at the first character that is not white space; malformed bytes also stop it and are
  // kept.
  while (begin < url.size()) {
    std::size_t length = decode_at(url, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = url.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Steps back over at most three continuation bytes to reach the last character's lead byte.
    // For example, U+3000 is E3 80 80, so start moves from end-1 to end-3.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(url[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t length = decode_at(url, start, c);
    // The decoded length must reach exactly to end; otherwise those bytes are not one whole
    // character and trimming stops.
    if (length != end - start || !is_white_space(c)) break;
    end = start;
  }
  std::string_view rest = url.substr(begin, end - begin);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return std::string(rest);
}

std::vector<Region> builtin_regions(std::span<const context::RegionSetting> settings) {
  std::vector<Region> regions;
  regions.reserve(settings.size());
  for (const auto& setting : settings) {
    regions.push_back(Region{std::string(setting.id), trim_region_url(setting.url)});
  }
  return regions;
}

std::vector<Region> builtin_regions() {
  return builtin_regions(context::build_settings().regions);
}

std::optional<Region> resolve_selected_region(ShellState& state, const std::vector<Region>& table) {
  // The preferences are copied under their lock, so the table scan below runs without holding it.
  std::optional<std::string> stored = copy_prefs(state).region;  // the lock is not held below
  if (stored) {
    for (const auto& region : table) {
      if (region.id == *stored) return region;
    }
    // A stored id that names no region gives none, even when the table has only one entry.
    return std::nullopt;
  }
  if (table.size() == 1) return table.front();
  return std::nullopt;
}

std::optional<Region> resolve_selected_region(ShellState& state) {
  return resolve_selected_region(state, builtin_regions());
}

}  // namespace quillet::shell
