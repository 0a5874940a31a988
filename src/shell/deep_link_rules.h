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
// parses as a URL, optional white space, end. Gives the URLs as text with the scheme in lower
// case, or nothing when the delivery does not read as a whole.
std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view json);

// The first link, in order, that accept_link takes.
std::optional<std::string> first_accepted(const std::vector<std::string>& links);

}  // namespace quillet::shell
