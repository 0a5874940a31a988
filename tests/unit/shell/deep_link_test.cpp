// Later deep links: which link of a delivery is taken, and the order store, reveal, event.
#include <gtest/gtest.h>

#include "support/shell_app.h"
#include "platform/plugins/deep_link/deep_link_plugin.h"

namespace quillet::shell::testing {
namespace {

using Strings = std::vector<std::string>;

// What a listener of "desktop://deep-link" finds when the event arrives.
struct Heard {
  std::string payload;
  // The pending link and the recorded calls are copied inside the listener, so they show the state
  // at the moment the event is emitted.
  std::optional<std::string> pending;
  Strings calls;
};

struct Delivery {
  std::string payload;
  std::optional<std::string> taken;  // none: the delivery is ignored
};

void PrintTo(const Delivery& d, std::ostream* os) {
  *os << literal(d.payload);
}

class DeepLinkHandler : public ::testing::TestWithParam<Delivery> {};

TEST_P(DeepLinkHandler, StoresRevealsThenEmits) {
  ShellApp shell({.args = {"quillet-desktop", "--autostart"}});
  ASSERT_TRUE(shell.setup().ok());
  shell.take_calls();
  std::vector<Heard> heard;
  shell.handle().listen(std::string(kDeepLinkEvent), [&](const platform::Event& e) {
    Strings calls;
    {
      // The calls list is read under the record's mutex because it is shared with the code that
      // records window calls.
      std::lock_guard lock(shell.record().mutex);
      calls = shell.record().calls;
    }
    heard.push_back({e.payload, shell.peek_pending_link(), calls});
  });
  platform::AppHandle app = shell.handle();
  // The payload is the raw JSON text of an array of URLs; the handler takes at most one link from
  // it.
  deep_link_handler(app, platform::Event{"deep-link://new-url", 1, GetParam().payload});

  if (const auto& link = GetParam().taken) {
    ASSERT_EQ(heard.size(), 1u);
    // The event carries the chosen link as a JSON string, quotes included.
    EXPECT_EQ(heard[0].payload, Json(*link).dump());
    EXPECT_EQ(heard[0].pending, *link);  // stored before the event
    EXPECT_EQ(heard[0].calls, kReveal);  // revealed before the event
    EXPECT_EQ(shell.peek_pending_link(), *link);
    EXPECT_TRUE(shell.window("main")->visible);
  } else {
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(shell.peek_pending_link(), std::nullopt);
    EXPECT_TRUE(shell.take_calls().empty());
  }
}

// Takes the first URL whose scheme matches case-insensitively and is followed by "//"; the scheme
// is lowercased and the rest kept byte for byte. The payload must be exactly one JSON array,
// surrounding whitespace allowed. A BOM, trailing bytes, a non-string or non-URL element, or no
// matching URL means nothing is taken.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DeepLinkHandler,
    ::testing::Values(
        Delivery{R"(["quillet://open/doc?id=7#top"])", "quillet://open/doc?id=7#top"},
        Delivery{R"(["https://example.org/a","quillet://b"])", "quillet://b"},
        Delivery{R"(["quillet://first","quillet://second"])", "quillet://first"},
        Delivery{R"(["QUILLET://Open/X"])", "quillet://Open/X"},
        Delivery{R"(["Quillet://a"])", "quillet://a"}, Delivery{R"(["quillet://"])", "quillet://"},
        Delivery{" \t\r\n[\"quillet://ws\"]\n ", "quillet://ws"},
        Delivery{R"(["quillet:/x"])", std::nullopt}, Delivery{R"(["quillet:x"])", std::nullopt},
        Delivery{R"(["https://example.org/","mailto:a@b.c"])", std::nullopt},
        Delivery{R"([])", std::nullopt}, Delivery{R"(["quillet://a",1])", std::nullopt},
        Delivery{R"(["quillet://a","no url"])", std::nullopt},
        Delivery{R"(["quillet://a"] x)", std::nullopt},
        Delivery{R"(["quillet://a"],)", std::nullopt},
        Delivery{R"(["quillet://a",])", std::nullopt},
        Delivery{R"(["quillet://a"][])", std::nullopt}, Delivery{R"("quillet://a")", std::nullopt},
        Delivery{R"({"url":"quillet://a"})", std::nullopt},
        Delivery{"\xEF\xBB\xBF[\"quillet://a\"]", std::nullopt}, Delivery{"", std::nullopt},
        // Whatever follows the scheme is the link's own, passed on byte for byte.
        Delivery{R"(["quillet://cb?a=1|2&b=[x]#tok=%zz|y"])", "quillet://cb?a=1|2&b=[x]#tok=%zz|y"},
        Delivery{"[\"quillet://doc/caf\xC3\xA9 \xE5\x8C\xBA\"]",
                 "quillet://doc/caf\xC3\xA9 \xE5\x8C\xBA"},
        Delivery{R"(["QuilLet://A#B","quillet://later"])", "quillet://A#B"},
        Delivery{R"(["1quillet://a"])", std::nullopt},
        Delivery{R"([":quillet://a"])", std::nullopt},
        // A NUL byte after the array, and nesting beyond the JSON reading limit, are refused.
        Delivery{std::string("[\"quillet://a\"]\0x", 17), std::nullopt},
        Delivery{"[\"quillet://a\"," + std::string(300, '[') + std::string(300, ']') + "]",
                 std::nullopt}));

// The deep-link service's reading of arguments (a launch's, or a second start's).
TEST(DeepLinkService, EveryArgumentThatBeginsWithTheSchemeIsALink) {
  struct Case {
    Strings args;
    Strings links;
  };
  // Unlike the handler, this takes every argument after the first that begins with the scheme and
  // a colon, so "quillet:open" counts. Only the scheme is lowercased. A leading space or extra
  // letters around the scheme disqualify an argument.
  const Case cases[] = {
      {{"prog", "quillet://open/doc?id=7#top"}, {"quillet://open/doc?id=7#top"}},
      {{"prog", "quillet://cb#a|b", "quillet://second"}, {"quillet://cb#a|b", "quillet://second"}},
      {{"prog", "QUILLET://X/[ ]", "quillet:open"}, {"quillet://X/[ ]", "quillet:open"}},
      {{"prog", "quillet://\xC3\xA9t\xC3\xA9 %"}, {"quillet://\xC3\xA9t\xC3\xA9 %"}},
      {{"quillet://the-program-name", "--autostart", "https://example.org/#x", "quillet"}, {}},
      {{"prog", "quilletx://a", "xquillet://a", " quillet://a"}, {}},
      // Bytes that are not UTF-8 cannot reach a page as JSON text: left out, the rest still go.
      {{"prog", "quillet://bad\xFF", "quillet://good"}, {"quillet://good"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DeepLinkPlugin::links_in(c.args, {"quillet"}), c.links) << literal(c.args);
  }
}

TEST(DeepLinkDeliveries, TheLastIsPendingButEveryOneIsHeard) {
  ShellApp shell;
  auto heard = shell.listen(std::string(kDeepLinkEvent));
  ASSERT_TRUE(shell.setup().ok());
  platform::AppHandle app = shell.handle();
  deep_link_handler(app, {"deep-link://new-url", 1, R"(["quillet://one"])"});
  // Both deliveries are emitted in order, but the pending slot holds only the later link, and
  // taking it empties the slot.
  deep_link_handler(app, {"deep-link://new-url", 1, R"(["quillet://two"])"});
  EXPECT_EQ(heard->snapshot(), (Strings{"\"quillet://one\"", "\"quillet://two\""}));
  EXPECT_TRUE(shell.call("take_pending_deep_link").resolved_with("quillet://two"));
  EXPECT_TRUE(shell.call("take_pending_deep_link").resolved_with(nullptr));
}

TEST(DeepLinkDeliveries, AnIgnoredDeliveryKeepsTheEarlierLink) {
  ShellApp shell({.args = {"quillet-desktop", "quillet://launch"}});
  ASSERT_TRUE(shell.setup().ok());
  platform::AppHandle app = shell.handle();
  // The malformed delivery is ignored without clearing the slot, so the link from launch stays
  // pending.
  deep_link_handler(app, {"deep-link://new-url", 1, R"(["quillet:/bad"])"});
  EXPECT_EQ(shell.peek_pending_link(), "quillet://launch");
}

}  // namespace
}  // namespace quillet::shell::testing
