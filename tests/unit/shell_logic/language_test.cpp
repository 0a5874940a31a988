/*
 * Tests is_zh, which decides whether the user's first preferred language is Chinese. It checks the
 * explicit LANGUAGE, LC_ALL, LC_MESSAGES and LANG values, and it also checks the process
 * environment read afresh at each call.
 */
#include "shell/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace quillet::shell {
namespace {

struct LanguageCase {
  const char* name;
  LocaleEnvironment environment;
  bool zh;
};

TEST(Language, FirstPreferredLanguageDecides) {
  // The first non-empty variable in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG decides alone.
  // In LANGUAGE only the first non-empty colon entry counts. A value counts as Chinese when it
  // starts with "zh" in any case, so "z" and "C" do not.
  const LanguageCase cases[] = {
      {"nothing set", {}, false},
      {"LANGUAGE zh first", {"zh_CN:en_US", std::nullopt, std::nullopt, "en_US.UTF-8"}, true},
      {"LANGUAGE zh second", {"en_US:zh_CN", std::nullopt, std::nullopt, "zh_CN.UTF-8"}, false},
      {"LANGUAGE empty falls through", {"", std::nullopt, std::nullopt, "zh_CN.UTF-8"}, true},
      {"LANGUAGE empty first entry", {":zh_TW", std::nullopt, std::nullopt, std::nullopt}, true},
      {"zh-Hant-TW", {std::nullopt, "zh-Hant-TW", std::nullopt, std::nullopt}, true},
      {"ZH in capitals", {std::nullopt, "ZH", std::nullopt, std::nullopt}, true},
      {"Zh mixed case", {std::nullopt, std::nullopt, std::nullopt, "Zh_cn"}, true},
      {"bare zh", {std::nullopt, std::nullopt, std::nullopt, "zh"}, true},
      {"single z", {std::nullopt, std::nullopt, std::nullopt, "z"}, false},
      {"en-US", {std::nullopt, std::nullopt, std::nullopt, "en-US"}, false},
      {"C locale", {std::nullopt, "C", std::nullopt, "zh_CN.UTF-8"}, false},
      {"LC_ALL before LANG", {std::nullopt, "en_US.UTF-8", std::nullopt, "zh_CN.UTF-8"}, false},
      {"LC_MESSAGES after empty LC_ALL", {std::nullopt, "", "zh_TW.UTF-8", "en_US"}, true},
      {"LANGUAGE before LC_ALL", {"zh", "en_US.UTF-8", std::nullopt, std::nullopt}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_zh(c.environment), c.zh) << c.name;
  }
}

TEST(Language, ReadsTheProcessEnvironmentAtEachCall) {
  // ScopedEnv puts the variables back when the test ends. Changing LC_ALL flips the answer, which
  // shows nothing is cached between calls.
  quillet::testing::ScopedEnv env;
  env.set("LANGUAGE", std::nullopt);
  env.set("LC_ALL", std::nullopt);
  env.set("LC_MESSAGES", std::nullopt);
  env.set("LANG", "zh_CN.UTF-8");
  EXPECT_TRUE(is_zh());
  env.set("LC_ALL", "en_GB.UTF-8");
  EXPECT_FALSE(is_zh());
}

}  // namespace
}  // namespace quillet::shell
