// The failure of every update step that a stop request (the program's orderly exit) ended.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::updater {

inline constexpr std::string_view kStoppedText = "the update was stopped";

inline Error stopped_error() {
  return make_error(std::string(kStoppedText));
}

}  // namespace quillet::platform::updater
