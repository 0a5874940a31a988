// The components of a page URL as the URL standard serializes them (location.href), split for
// matching against URL patterns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::acl {

// Views point into the URL text given to split_page_url, which must outlive this.
struct UrlComponents {
  std::string protocol;  // lower case, without ":"
  std::string_view username;
  std::string_view password;
  std::string hostname;  // lower case for special schemes
  std::string port;      // "" for none or the scheme's default port
  std::string_view pathname;
  std::string_view search;  // without "?"
  std::string_view hash;    // without "#"
};

// nullopt when the text is not an absolute URL.
std::optional<UrlComponents> split_page_url(std::string_view url);

bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme ("" for file and non-special schemes).
std::string_view default_port(std::string_view scheme);

}  // namespace quillet::acl
