/*
 * Tests the deep-link rules: which single link is accepted, how a JSON payload of links is parsed,
 * and which link in it is taken.
 */
#include "shell/deep_link_rules.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(DeepLinkAcceptance, Table) {
  struct AcceptCase {
    std::string link;
    bool accepted;
  };
  const AcceptCase cases[] = {
      {"quillet://", true},
      {"quillet://open/doc?id=7", true},
      {"quillet:/open", false},
      {"quillet:open", false},
      {"quillet:/", false},
      {"Quillet://open", false},
      {" quillet://open", false},
      {"https://example.com/", false},
      {"", false},
      {std::string("quillet://\0x", 12), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accept_link(c.link), c.accepted) << c.link;
  }
}

// The payload must be exactly one JSON array of URL strings, with surrounding white space allowed.
// Any other element, nesting, trailing text, a byte-order mark or invalid UTF-8 rejects the whole
// payload. The scheme is lowercased while the rest is kept. The taken link is the first accepted
// one, so an https entry is skipped, and quillet:/ forms parse but are never taken.
TEST(DeepLinkPayload, Table) {
  using Links = std::vector<std::string>;
  struct PayloadCase {
    const char* name;
    std::string json;
    std::optional<Links> links;
    std::optional<std::string> taken;
  };
  const PayloadCase cases[] = {
      {"one link with path and query", R"(["quillet://open/doc?id=7&x=1"])",
       Links{"quillet://open/doc?id=7&x=1"}, "quillet://open/doc?id=7&x=1"},
      {"https first, link second", R"(["https://example.com/","quillet://open"])",
       Links{"https://example.com/", "quillet://open"}, "quillet://open"},
      {"two links: the first", R"(["quillet://a","quillet://b"])",
       Links{"quillet://a", "quillet://b"}, "quillet://a"},
      {"scheme in capitals is lowered", R"(["QUILLET://Open/X"])", Links{"quillet://Open/X"},
       "quillet://Open/X"},
      {"bare prefix", R"(["quillet://"])", Links{"quillet://"}, "quillet://"},
      {"one slash", R"(["quillet:/open"])", Links{"quillet:/open"}, std::nullopt},
      {"no slash", R"(["quillet:open"])", Links{"quillet:open"}, std::nullopt},
      {"empty array", "[]", Links{}, std::nullopt},
      {"surrounding white space", " \t\r\n[ \"quillet://a\" ]\n", Links{"quillet://a"},
       "quillet://a"},
      {"link and a number", R"(["quillet://a",1])", std::nullopt, std::nullopt},
      {"link and a string that is no URL", R"(["quillet://a","no url"])", std::nullopt,
       std::nullopt},
      {"link and null", R"(["quillet://a",null])", std::nullopt, std::nullopt},
      {"nested array", R"([["quillet://a"]])", std::nullopt, std::nullopt},
      {"an object", R"({"url":"quillet://a"})", std::nullopt, std::nullopt},
      {"a bare string", R"("quillet://a")", std::nullopt, std::nullopt},
      {"trailing comma", R"(["quillet://a",])", std::nullopt, std::nullopt},
      {"trailing data", R"(["quillet://a"]x)", std::nullopt, std::nullopt},
      {"second array", R"(["quillet://a"][])", std::nullopt, std::nullopt},
      {"empty text", "", std::nullopt, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[\"quillet://a\"]", std::nullopt, std::nullopt},
      {"not UTF-8", "[\"quillet://\xFF\"]", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto links = read_deep_link_payload(c.json);
    EXPECT_EQ(links, c.links) << c.name;
    // first_accepted is only checked when the payload parsed.
    if (links) {
      EXPECT_EQ(first_accepted(*links), c.taken) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillet::shell
