// The language flag: whether the user's first preferred language is Chinese.
#pragma once

#include <optional>
#include <string_view>

namespace quillet::shell {

// The locale environment in priority order. A variable that is unset or empty does not count.
struct LocaleEnvironment {
  std::optional<std::string_view> language;  // LANGUAGE, a colon-separated list
  std::optional<std::string_view> lc_all;
  std::optional<std::string_view> lc_messages;
  std::optional<std::string_view> lang;
};

// True when the first preferred language, ASCII letters lowered, begins with "zh".
bool is_zh(const LocaleEnvironment& environment);

// The same, read afresh from the process environment at each call.
bool is_zh();

}  // namespace quillet::shell
