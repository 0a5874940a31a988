#include "acl/label_glob.h"

#include <fnmatch.h>

namespace quillet::acl {

bool label_matches(const std::string& pattern, std::string_view label) {
  // A pattern without wildcard characters matches its own text only.
  if (pattern.find_first_of("*?[\\") == std::string::npos) return pattern == label;
  const std::string text(label);
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

}  // namespace quillet::acl
