/*
 * Builds per-region capability JSON texts from a template. template_urls collects the URLs the
 * template already lists. region_capability_texts makes a copy for each region whose URL is not
 * among them, named "remote-<id>" and limited to that region's URL.
 */
#include "shell/region_capability_copy.h"

#include <algorithm>

namespace quillet::shell {

std::optional<std::string> template_url(const nlohmann::json& entry) {
  if (!entry.is_string()) return std::nullopt;
  // Non-string entries are skipped. Strings pass through trim_region_url before any comparison.
  return trim_region_url(entry.get_ref<const std::string&>());
}

std::vector<std::string> template_urls(const nlohmann::json& capability_template) {
  std::vector<std::string> urls;
  // A missing or wrongly typed level at any point gives an empty list, and then every region gets
  // a copy.
  if (!capability_template.is_object()) return urls;
  auto remote = capability_template.find("remote");
  if (remote == capability_template.end() || !remote->is_object()) return urls;
  auto list = remote->find("urls");
  if (list == remote->end() || !list->is_array()) return urls;
  for (const auto& entry : *list) {
    if (auto url = template_url(entry)) urls.push_back(std::move(*url));
  }
  return urls;
}

nlohmann::json region_capability(const nlohmann::json& capability_template, const Region& region) {
  nlohmann::json copy =
      capability_template.is_object() ? capability_template : nlohmann::json::object();
  copy.erase("$schema");
  copy["identifier"] = "remote-" + region.id;
  // The whole "remote" member is replaced, so any other fields the template had under it are not
  // kept.
  copy["remote"] = nlohmann::json{{"urls", nlohmann::json::array({region.url})}};
  return copy;
}

std::vector<std::string> region_capability_texts(const nlohmann::json& capability_template,
                                                 const std::vector<Region>& regions) {
  std::vector<std::string> texts;
  const std::vector<std::string> covered = template_urls(capability_template);
  for (const auto& region : regions) {
    // Region URLs are compared exactly against the trimmed template URLs.
    if (std::find(covered.begin(), covered.end(), region.url) != covered.end()) continue;
    texts.push_back(region_capability(capability_template, region)
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return texts;
}

}  // namespace quillet::shell
