// Window and webview label patterns: shell wildcards as fnmatch(3) reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet::acl {

bool label_matches(const std::string& pattern, std::string_view label);
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label);

}  // namespace quillet::acl
