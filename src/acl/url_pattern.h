// URL patterns of the URL Pattern standard (WHATWG), compiled once to RE2 per component. The
// regular expression of a group is taken only in the forms that RE2 reads alike
// (acl/regexp_group.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace re2 {
class RE2;
}

namespace quillet::acl {

// The pattern text of each component; an absent component stands for "*".
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
};

// Splits a constructor string ("https://*.example.com/app/*") into component patterns. A string
// without a protocol ("/index.html", "example.com", "*", "") is an error: it would need a base
// URL, and none is taken.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

struct ComponentCompiler;

class UrlPattern {
 public:
  // One component: its pattern text and the way it is matched (any text, one exact text, or a
  // regular expression compiled at construction).
  class Component {
   public:
    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }
    const std::string& regexp() const { return regexp_; }

   private:
    friend struct ComponentCompiler;
    enum class Kind { kAny, kExact, kRegex };
    std::string pattern_;
    std::string regexp_;
    Kind kind_ = Kind::kAny;
    std::string exact_;
    std::shared_ptr<const re2::RE2> compiled_;
  };

  static Result<UrlPattern> create(UrlPatternInit init);

  // The pattern of a capability URL: the URL as a constructor string, where a missing or empty
  // search or hash becomes "*" and a missing or empty pathname, or "/", becomes "*".
  static Result<UrlPattern> from_capability_url(std::string_view url);

  // A URL is matched in the form the URL Standard's parser leaves it: a special URL's "\" read
  // as "/", "." and ".." path segments resolved, and the percent-encode sets of its components
  // encoded. Page URLs that the engine serialises are in that form already.
  bool matches(const UrlParts& url) const;
  bool matches(std::string_view url) const;

  const Component& protocol() const { return protocol_; }
  const Component& username() const { return username_; }
  const Component& password() const { return password_; }
  const Component& hostname() const { return hostname_; }
  const Component& port() const { return port_; }
  const Component& pathname() const { return pathname_; }
  const Component& search() const { return search_; }
  const Component& hash() const { return hash_; }

 private:
  bool matches_standard_form(const UrlParts& url) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace quillet::acl
