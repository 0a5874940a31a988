/*
 * Checks how per-region copies of a capability template are built. template_url trims one JSON
 * string, and template_urls collects the trimmed strings found under remote.urls.
 * region_capability_texts then emits one serialized capability for each region whose URL the
 * template does not already list. The tests use table cases, and the copy test compares exact JSON
 * text.
 */
#include "shell/region_capability_copy.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

// The template lists its URL with a trailing "/", so a region URL without it must still count as
// already listed. The "$schema" key lets the copy test show which keys survive.
const nlohmann::json kTemplate = nlohmann::json::parse(R"({
  "$schema": "../gen/schemas/desktop-schema.json",
  "identifier": "remote",
  "description": "hosted workbench",
  "local": false,
  "windows": ["main"],
  "remote": { "urls": ["https://app.example.com/"] },
  "permissions": ["allow-set-badge", "core:event:allow-listen"]
})");

TEST(TemplateUrls, ReadsStringsOnlyAndTrimsThem) {
  // A trailing run of slashes and the surrounding spaces are both removed. A non-string value
  // gives nullopt rather than an error.
  EXPECT_EQ(template_url(nlohmann::json(" https://a.example.com// ")), "https://a.example.com");
  EXPECT_EQ(template_url(nlohmann::json(1)), std::nullopt);
  EXPECT_EQ(template_urls(kTemplate), std::vector<std::string>{"https://app.example.com"});

  struct UrlsCase {
    const char* name;
    const char* json;
    std::vector<std::string> urls;
  };
  // Any break in the object, "remote" object, "urls" array chain yields an empty list. Inside the
  // array, non-strings are skipped and the order of the strings is kept.
  const UrlsCase cases[] = {
      {"no remote", R"({"identifier":"remote"})", {}},
      {"remote not an object", R"({"remote":["https://a"]})", {}},
      {"no urls", R"({"remote":{}})", {}},
      {"urls not a list", R"({"remote":{"urls":"https://a"}})", {}},
      {"non-strings skipped",
       R"({"remote":{"urls":[1,"https://a/",null,"https://b"]}})",
       {"https://a", "https://b"}},
      {"not an object", "[]", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(template_urls(nlohmann::json::parse(c.json)), c.urls) << c.name;
  }
}

TEST(RegionCapabilities, CopyOnlyForUrlsTheTemplateDoesNotList) {
  struct CopyCase {
    const char* name;
    std::vector<Region> regions;
    std::vector<std::string> copied_ids;
  };
  // Matching is on trimmed text only, so an explicit port such as 8443 makes a different URL and
  // gets a copy. Copies follow the region table's order, not the order of the ids.
  const CopyCase cases[] = {
      {"the template's own URL", {{"intl", "https://app.example.com"}}, {}},
      {"differs by a trailing slash only",
       {{"intl", trim_region_url("https://app.example.com/")}},
       {}},
      {"explicit non-default port", {{"intl", "https://app.example.com:8443"}}, {"intl"}},
      {"a further region",
       {{"intl", "https://app.example.com"}, {"cn", "https://app.example.cn"}},
       {"cn"}},
      {"two further regions in table order",
       {{"b", "https://b.example.com"},
        {"intl", "https://app.example.com"},
        {"a", "https://a.example.com"}},
       {"b", "a"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& text : region_capability_texts(kTemplate, c.regions)) {
      // substr(7) drops the 7-character "remote-" prefix of a copy's identifier, leaving the
      // region id; for example "remote-cn" gives "cn".
      ids.push_back(nlohmann::json::parse(text)["identifier"].get<std::string>().substr(7));
    }
    EXPECT_EQ(ids, c.copied_ids) << c.name;
  }
}

TEST(RegionCapabilities, CopyIsTheTemplateForOneRegionAsCompactSortedJson) {
  auto texts = region_capability_texts(
      kTemplate, {{"intl", "https://app.example.com"}, {"cn", "https://app.example.cn"}});
  ASSERT_EQ(texts.size(), 1u);
  // Keys come out sorted with no white space, and "$schema" is gone. The identifier gains "-" plus
  // the region id, and urls holds only that region's URL. Every other field is copied as it was.
  EXPECT_EQ(texts[0], R"({"description":"hosted workbench","identifier":"remote-cn","local":false,)"
                      R"("permissions":["allow-set-badge","core:event:allow-listen"],)"
                      R"("remote":{"urls":["https://app.example.cn"]},"windows":["main"]})");
  EXPECT_TRUE(kTemplate.contains("$schema")) << "the template itself is not changed";
}

}  // namespace
}  // namespace quillet::shell
