// The text of an operating-system error (an errno value). Every errno-to-text in the program goes
// through here.
#pragma once

#include <string>
#include <system_error>

namespace quillet {

// The system's message alone: "No such file or directory".
inline std::string os_error_message(int err) {
  return std::system_category().message(err);
}

// The message as pages and callers see it: "<system message> (os error <number>)".
inline std::string os_error_text(int err) {
  return os_error_message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quillet
