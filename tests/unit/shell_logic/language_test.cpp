#include "shell/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quillet::shell {
namespace {

struct LanguageCase {
  const char* name;
  LocaleEnvironment environment;
  bool zh;
};

TEST(Language, FirstPreferredLanguageDecides) {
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

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Language, ReadsTheProcessEnvironmentAtEachCall) {
  ScopedEnv language("LANGUAGE", nullptr);
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv messages("LC_MESSAGES", nullptr);
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  EXPECT_TRUE(is_zh());
  ScopedEnv override_all("LC_ALL", "en_GB.UTF-8");
  EXPECT_FALSE(is_zh());
}

}  // namespace
}  // namespace quillet::shell
