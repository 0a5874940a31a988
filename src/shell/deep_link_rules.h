// Which deep links the shell takes, and how it reads a delivery of links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::shell {

inline constexpr std::string_view kLinkPrefix = "quillet://";

// A link is taken when its first 10 bytes are exactly "quillet://"; the rest is not examined.
bool accept_link(std::string_view link);

// Reads a delivery: optional white space, a JSON array whose every element is a string that
// begins with a URL scheme and ":", optional white space, end. Whatever follows the scheme (a
// fragment, "|", "[ ]", any non-ASCII text) is kept byte for byte; only the scheme is written in
// lower case. Gives nothing when the delivery does not read as a whole (a NUL byte or nesting
// beyond the JSON reading limit included).
std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view json);

// The first link, in order, that accept_link takes.
std::optional<std::string> first_accepted(const std::vector<std::string>& links);

}  // namespace quillet::shell
