#include "shell/deep_link_rules.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

namespace quillet::shell {

bool accept_link(std::string_view link) {
  return link.size() >= kLinkPrefix.size() && link.substr(0, kLinkPrefix.size()) == kLinkPrefix;
}

std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view json) {
  // The JSON reader would skip a byte-order mark; one is not white space here.
  if (json.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false,
                                               /*ignore_comments=*/false);
  if (value.is_discarded() || !value.is_array()) return std::nullopt;
  std::vector<std::string> links;
  links.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return std::nullopt;
    const auto& text = element.get_ref<const std::string&>();
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    std::size_t scheme_length = parsed->scheme().size();
    std::string link = text;
    for (std::size_t i = 0; i < scheme_length; ++i) {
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
