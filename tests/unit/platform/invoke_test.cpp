#include "platform/invoke.h"

#include <gtest/gtest.h>

namespace quillet::platform {
namespace {

Invoke call_with(const char* command, Json args) {
  Invoke call;
  call.command = command;
  call.args = std::move(args);
  return call;
}

TEST(Arguments, U32TakesWholeNumbersInRangeAndNamesEverythingElse) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"count":0})", nullptr},
      {R"({"count":4294967295})", nullptr},
      {R"({"count":-1})",
       "invalid args `count` for command `set_badge`: invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})",
       "invalid args `count` for command `set_badge`: invalid value: integer `4294967296`, "
       "expected u32"},
      {R"({"count":2.5})",
       "invalid args `count` for command `set_badge`: invalid type: floating point `2.5`, expected "
       "u32"},
      {R"({"count":1e2})",
       "invalid args `count` for command `set_badge`: invalid type: floating point `100.0`, "
       "expected u32"},
      {R"({"count":"3"})",
       "invalid args `count` for command `set_badge`: invalid type: string \"3\", expected u32"},
      {R"({"other":1})", "command set_badge missing required key count"},
  };
  for (const Case& c : cases) {
    auto r = u32_arg(call_with("set_badge", Json::parse(c.args)), "count");
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.args;
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << c.args;
    }
  }
}

TEST(Arguments, StringsMustBeStrings) {
  EXPECT_EQ(
      *string_arg(call_with("choose_region", Json::parse(R"({"region":"intl","x":1})")), "region"),
      "intl");
  auto r = string_arg(call_with("choose_region", Json::parse(R"({"region":5})")), "region");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `region` for command `choose_region`: invalid type: integer `5`, "
            "expected a string");
}

TEST(Responder, AnswersOnceFromAnyThread) {
  int answers = 0;
  Result<Json> last = make_error("none");
  Responder r([&](Result<Json> outcome) {
    ++answers;
    last = std::move(outcome);
  });
  r.resolve(1);
  r.reject("late");
  Responder copy = r;
  copy.resolve(2);
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, 1);
  EXPECT_TRUE(r.answered());
}

TEST(Responder, TheLastCopyDroppedUnansweredRejectsOnce) {
  std::vector<Result<Json>> answers;
  {
    Responder r([&](Result<Json> outcome) { answers.push_back(std::move(outcome)); });
    Responder copy = r;
  }
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_FALSE(answers[0].ok());
  EXPECT_EQ(answers[0].error(), "the command ended without an answer");
}

}  // namespace
}  // namespace quillet::platform
