// Capability copies for regions whose URL the "remote" capability template does not list.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/regions.h"

namespace quillet::shell {

// One entry of the template's URL list, through trim_region_url; nothing when it is no string.
std::optional<std::string> template_url(const nlohmann::json& entry);

// The template's URLs under "remote"."urls"; empty when the template has no such list.
std::vector<std::string> template_urls(const nlohmann::json& capability_template);

// The template for one region: without "$schema", identifier "remote-<id>", and "remote" holding
// only the region's URL. Every other key stays as in the template.
nlohmann::json region_capability(const nlohmann::json& capability_template, const Region& region);

// Compact JSON text (keys in ascending byte order) of the copy for every region whose URL is not
// one of the template's URLs, in table order.
std::vector<std::string> region_capability_texts(const nlohmann::json& capability_template,
                                                 const std::vector<Region>& regions);

}  // namespace quillet::shell
