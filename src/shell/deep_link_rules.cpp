#include "shell/deep_link_rules.h"

#include <nlohmann/json.hpp>

#include "base/json_input.h"

namespace quillet::shell {

namespace {

// The length of the URL scheme that `text` begins with (RFC 3986: a letter, then letters, digits,
// "+", "-" or "."), followed by ":"; 0 when it does not begin with one.
std::size_t scheme_length(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() && (letter(text[i]) || (text[i] >= '0' && text[i] <= '9') ||
                             text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  return i < text.size() && text[i] == ':' ? i : 0;
}

}  // namespace

bool accept_link(std::string_view link) {
  return link.size() >= kLinkPrefix.size() && link.substr(0, kLinkPrefix.size()) == kLinkPrefix;
}

std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view json) {
  // The JSON reader would skip a byte-order mark; one is not white space here.
  if (json.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto value = json_input::parse<nlohmann::json>(json);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> links;
  links.reserve(value->size());
  for (auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    std::string link = std::move(element.get_ref<std::string&>());
    const std::size_t scheme = scheme_length(link);
    if (scheme == 0) return std::nullopt;
    for (std::size_t i = 0; i < scheme; ++i) {
      if (link[i] >= 'A' && link[i] <= 'Z') link[i] = static_cast<char>(link[i] - 'A' + 'a');
    }
    links.push_back(std::move(link));
  }
  return links;
}

std::optional<std::string> first_accepted(const std::vector<std::string>& links) {
  for (const auto& link : links) {
    if (accept_link(link)) return link;
  }
  return std::nullopt;
}

}  // namespace quillet::shell
