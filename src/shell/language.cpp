#include "shell/language.h"
#include "base/ascii.h"

#include <cstdlib>

namespace quillet::shell {
namespace {

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The first preferred language: the first non-empty entry of LANGUAGE, else the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty.
std::string_view first_language(const LocaleEnvironment& environment) {
  if (environment.language) {
    std::string_view list = *environment.language;
    while (!list.empty()) {
      std::size_t colon = list.find(':');
      std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) return entry;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const auto& value : {environment.lc_all, environment.lc_messages, environment.lang}) {
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

bool is_zh(const LocaleEnvironment& environment) {
  std::string_view first = first_language(environment);
  return first.size() >= 2 && ascii_lower(first[0]) == 'z' && ascii_lower(first[1]) == 'h';
}

bool is_zh() {
  return is_zh(LocaleEnvironment{variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"),
                                 variable("LANG")});
}

}  // namespace quillet::shell
