/*
 * Checks how a command's JSON arguments are read and how their errors read, and how a Responder
 * gives a command its one answer. u32_arg and string_arg take an Invoke made by call_with and
 * return a Result whose error names the key, the command and the offending value. A Responder and
 * all of its copies share one answered state: the first resolve or reject reaches the callback,
 * and later calls do nothing.
 */
#include "platform/invoke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillet::platform {
namespace {

// Only command and args are filled in, which is all the argument readers look at here.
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
  // 0 and 4294967295 are the ends of the u32 range, and one past either end is refused with the
  // integer shown. Floats are refused by type even when whole: 1e2 is reported as `100.0`. "3" is
  // not converted, and a missing key gets its own message form.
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
  // The extra key "x" is ignored; only the key asked for is read.
  EXPECT_EQ(
      *string_arg(call_with("choose_region", Json::parse(R"({"region":"intl","x":1})")), "region"),
      "intl");
  auto r = string_arg(call_with("choose_region", Json::parse(R"({"region":5})")), "region");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `region` for command `choose_region`: invalid type: integer `5`, "
            "expected a string");
}

TEST(Responder, AnswersOnceAndLaterAnswersChangeNothing) {
  int answers = 0;
  Result<Json> last = make_error("none");
  Responder r([&](Result<Json> outcome) {
    ++answers;
    last = std::move(outcome);
  });
  // The reject and the copy's resolve come after the first answer, so answers stays 1 and the
  // value stays 1.
  r.resolve(1);
  r.reject("late");
  Responder copy = r;
  copy.resolve(2);
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, 1);
}

// Copies answered on several threads at once: exactly one answer gets through.
TEST(Responder, CopiesRacingOnThreadsAnswerOnce) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> answers = 0;
    std::mutex mutex;
    std::optional<Result<Json>> answer;
    Responder r([&](Result<Json> outcome) {
      ++answers;
      std::lock_guard lock(mutex);
      answer = std::move(outcome);
    });
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread captures its own copy of r by value. The latch releases all eight together so
      // their answers race.
      threads.emplace_back([&start, i, copy = r]() mutable {
        start.arrive_and_wait();
        if (i % 2 == 0) {
          copy.resolve(i);
        } else {
          copy.reject("thread " + std::to_string(i));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(answers, 1) << "round " << round;
    ASSERT_TRUE(answer.has_value());
    // The answer is one that a thread gave: an even thread's number or an odd thread's text.
    std::vector<std::string> given;
    for (int i = 0; i < kThreads; ++i) {
      given.push_back(i % 2 == 0 ? "value " + std::to_string(i)
                                 : "error thread " + std::to_string(i));
    }
    // The winner is put into the same text form as `given`, so it must be exactly one thread's
    // answer.
    const std::string got =
        answer->ok() ? "value " + answer->value().dump() : "error " + answer->error();
    EXPECT_NE(std::find(given.begin(), given.end(), got), given.end()) << got;
  }
}

TEST(Responder, TheLastCopyDroppedUnansweredRejectsOnce) {
  std::vector<Result<Json>> answers;
  {
    // Neither r nor its copy answers. Leaving the scope drops both, and the callback runs once
    // with a rejection.
    Responder r([&](Result<Json> outcome) { answers.push_back(std::move(outcome)); });
    Responder copy = r;
  }
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_FALSE(answers[0].ok());
  EXPECT_EQ(answers[0].error(), "the command ended without an answer");
}

}  // namespace
}  // namespace quillet::platform
