// The text of an operating-system error as pages and callers see it:
// "<system message> (os error <number>)".
#pragma once

#include <string>
#include <system_error>

namespace quillet {

inline std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quillet
