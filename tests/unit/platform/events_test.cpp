/*
 * Checks which event names are accepted and how the EventBus keeps page listeners per webview and
 * native callbacks per event. It also checks that the script carrying an event into a page keeps
 * any payload inside its string literal.
 */
#include "platform/events.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillet::platform {
namespace {

TEST(EventNames, OnlyLettersDigitsAndFourMarks) {
  // Besides letters and digits, only ':', '/', '-' and '_' are allowed, and a name needs no mark
  // at all.
  for (const char* ok : {"desktop://tray-status", "deep-link://new-url", "a_b:c/d-e", "X9"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  // Each bad name must fail both the boolean valid_event_name and the Result-returning
  // check_event_name.
  for (const char* bad : {"", "has space", "quote\"", "semi;colon", "dot.name", "ünï"}) {
    EXPECT_FALSE(valid_event_name(bad)) << bad;
    EXPECT_FALSE(check_event_name(bad).ok()) << bad;
  }
}

TEST(EventBus, PageTargetsGroupHandlersByWebviewAndForgetReplacedPages) {
  EventBus bus;
  bus.listen_page("main", "desktop://deep-link", 1);
  bus.listen_page("main", "desktop://deep-link", 4);
  bus.listen_page("other", "desktop://deep-link", 2);
  bus.listen_page("main", "desktop://tray-status", 3);
  // There is one target per webview: main holds {1, 4} in the order they were added, and handler 3
  // is left out because it listens to another event.
  auto targets = bus.page_targets("desktop://deep-link");
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].webview, "main");
  EXPECT_EQ(targets[0].handlers, (std::vector<uint64_t>{1, 4}));
  bus.unlisten_page("main", "desktop://deep-link", 1);
  bus.forget_pages_of("other");
  targets = bus.page_targets("desktop://deep-link");
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].handlers, (std::vector<uint64_t>{4}));
}

TEST(EventBus, NativeListenersHearTheirEventOnly) {
  EventBus bus;
  bus.listen("one", [](const Event&) {});
  bus.listen("two", [](const Event&) {});
  EXPECT_EQ(bus.native_targets("one").size(), 1u);
}

TEST(EventBus, DispatchScriptCannotBreakOutOfItsLiteral) {
  // The payload holds a closing script tag, a quote and parenthesis that would end the call, and a
  // line separator character.
  std::string payload = nlohmann::json("</script>\"); alert(1); (\"\u2028").dump();
  std::string script = page_dispatch_script("desktop://deep-link", {7}, payload);
  const std::string prefix = "window.__quilletRelay && window.__quilletRelay.emit(";
  ASSERT_EQ(script.rfind(prefix, 0), 0u);
  // Cutting the prefix and the two trailing characters leaves a JSON string. Decoding it and
  // parsing its contents must give back the event, the ids and the payload unchanged.
  std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
  auto message = nlohmann::json::parse(nlohmann::json::parse(literal).get<std::string>());
  EXPECT_EQ(message["event"], "desktop://deep-link");
  EXPECT_EQ(message["handlers"], nlohmann::json::array({7}));
  EXPECT_EQ(message["payload"], payload);
}

}  // namespace
}  // namespace quillet::platform
