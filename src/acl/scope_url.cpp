/*
 * Checks URLs against the opener's scope entries. url_wildcard_matches does a greedy "*" match.
 * scope_url_allowed reads each entry through entry_matches and checks every deny entry before any
 * allow entry.
 */
#include "acl/scope_url.h"

namespace quillet::acl {
namespace {

bool entry_matches(const nlohmann::json& entry, std::string_view url) {
  // An entry that is not an object or lacks a string "url" never matches, in either list.
  if (!entry.is_object()) return false;
  const auto it = entry.find("url");
  if (it == entry.end() || !it->is_string()) return false;
  return url_wildcard_matches(it->get_ref<const std::string&>(), url);
}

}  // namespace

bool url_wildcard_matches(std::string_view pattern, std::string_view url) {
  // Greedy match with one backtrack point: the position after the last "*" seen.
  std::size_t p = 0, u = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (u < url.size()) {
    // Only the last star is retried. Pattern "a*c" against "abxc": "a" matches, the star records
    // resume 1, and the mismatches at "b" and "x" move resume forward until "c" matches at the
    // end.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = u;
    } else if (p < pattern.size() && pattern[p] == url[u]) {
      ++p;
      ++u;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      u = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool scope_url_allowed(const ScopeLists& scope, std::string_view url) {
  for (const auto& entry : scope.deny) {
    if (entry_matches(entry, url)) return false;
  }
  for (const auto& entry : scope.allow) {
    if (entry_matches(entry, url)) return true;
  }
  return false;
}

}  // namespace quillet::acl
