/*
 * Tests the region table logic. trim_region_url strips surrounding white space and trailing
 * slashes. builtin_regions turns build-setting entries into trimmed Region values in their given
 * order. resolve_selected_region picks a row from the stored preference in ShellState. The
 * overloads without a table read the test build settings, which hold a single "intl" region.
 */
#include "shell/regions.h"

#include <gtest/gtest.h>

#include <array>

namespace quillet::shell {
namespace {

TEST(TrimRegionUrl, Table) {
  struct TrimCase {
    const char* in;
    const char* out;
  };
  const TrimCase cases[] = {
      {"https://app.example.com", "https://app.example.com"},
      {"https://app.example.com/", "https://app.example.com"},
      {"https://app.example.com//", "https://app.example.com"},
      {"  https://app.example.com/  ", "https://app.example.com"},
      {"https://app.example.com/ /", "https://app.example.com/ "},
      {"///", ""},
      {"", ""},
      {" / ", ""},
      {"https://app.example.com/a/b/", "https://app.example.com/a/b"},
      {"\t\n\v\f\r https://x\r\n", "https://x"},
      {"\xC2\x85https://x\xC2\xA0", "https://x"},                      // U+0085, U+00A0
      {"\xE1\x9A\x80https://x\xE2\x80\x8A", "https://x"},              // U+1680, U+200A
      {"\xE2\x80\x80https://x\xE2\x80\xA8\xE2\x80\xA9", "https://x"},  // U+2000, U+2028, U+2029
      {"\xE2\x80\xAFhttps://x/\xE2\x81\x9F", "https://x"},             // U+202F, U+205F
      {"\xE3\x80\x80https://x/\xE3\x80\x80", "https://x"},             // U+3000
      {"\xE2\x80\x8Bhttps://x\xE2\x80\x8B", "\xE2\x80\x8Bhttps://x\xE2\x80\x8B"},  // U+200B is not
      {"\xEF\xBB\xBFhttps://x", "\xEF\xBB\xBFhttps://x"},                          // nor is U+FEFF
      {"https://x\xFF", "https://x\xFF"},  // broken UTF-8 stops the trim
      {"https://\xE5\x8C\xBA/\xE3\x80\x80", "https://\xE5\x8C\xBA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_region_url(c.in), c.out) << '"' << c.in << '"';
  }
}

// The second "intl" row tests that duplicates are kept. Resolution then has to pick among equal
// ids.
const std::array<context::RegionSetting, 3> kThree = {
    context::RegionSetting{"intl", "https://app.example.com/"},
    context::RegionSetting{"cn", " https://app.example.cn "},
    context::RegionSetting{"intl", "https://duplicate.example.com"},
};

TEST(BuiltinRegions, KeepsTheBuildOrderAndTrimsUrls) {
  auto regions = builtin_regions(kThree);
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0].id, "intl");
  EXPECT_EQ(regions[0].url, "https://app.example.com");
  EXPECT_EQ(regions[1].id, "cn");
  EXPECT_EQ(regions[1].url, "https://app.example.cn");
  // The duplicate id is neither dropped nor merged; it stays as the third row with its own trimmed
  // URL.
  EXPECT_EQ(regions[2].url, "https://duplicate.example.com");
}

TEST(BuiltinRegions, ReadsTheBuildSettings) {
  auto regions = builtin_regions();
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].id, "intl");
  EXPECT_EQ(regions[0].url, "https://app.example.com");
}

TEST(ResolveSelectedRegion, Table) {
  // first(1) keeps only the leading "intl" row, giving the one-region table.
  const std::vector<Region> one = builtin_regions(std::span(kThree).first(1));
  const std::vector<Region> three = builtin_regions(kThree);
  const std::vector<Region> none;
  struct SelectCase {
    const char* name;
    std::optional<std::string> stored;
    const std::vector<Region>* table;
    std::optional<std::string> selected_url;
  };
  // With nothing stored, a table of exactly one region selects it, while zero or several regions
  // give nothing. A stored id must equal a row's id byte for byte, with no case folding or
  // trimming. An unknown id never falls back to a default.
  const SelectCase cases[] = {
      {"nothing stored, one region", std::nullopt, &one, "https://app.example.com"},
      {"stored id of the one region", "intl", &one, "https://app.example.com"},
      {"stored id matches no region: no fallback", "cn", &one, std::nullopt},
      {"ids compare case-sensitively", "INTL", &one, std::nullopt},
      {"ids compare without trimming", "intl ", &one, std::nullopt},
      {"empty stored id", "", &one, std::nullopt},
      {"nothing stored, several regions", std::nullopt, &three, std::nullopt},
      {"stored id among several", "cn", &three, "https://app.example.cn"},
      {"first match in table order", "intl", &three, "https://app.example.com"},
      {"nothing stored, empty table", std::nullopt, &none, std::nullopt},
  };
  for (const auto& c : cases) {
    // No prefs path, and Prefs holding the stored region id or none.
    ShellState state(std::nullopt, Prefs{c.stored});
    auto selected = resolve_selected_region(state, *c.table);
    // Presence is asserted first so that the URL is only read from a selected region.
    ASSERT_EQ(selected.has_value(), c.selected_url.has_value()) << c.name;
    if (selected) {
      EXPECT_EQ(selected->url, *c.selected_url) << c.name;
    }
  }
}

TEST(ResolveSelectedRegion, UsesTheBuildTable) {
  ShellState nothing_stored;
  // Dereferencing is valid here because the build table has one region and nothing is stored.
  EXPECT_EQ(resolve_selected_region(nothing_stored)->id, "intl");
  ShellState unknown(std::nullopt, Prefs{"cn"});
  EXPECT_EQ(resolve_selected_region(unknown), std::nullopt);
}

}  // namespace
}  // namespace quillet::shell
