// A calling document for access checks, holding its own texts: the access authority's Caller
// only views them, so a table of cases keeps these and hands each to the check as it goes.
#pragma once

#include <string>
#include <string_view>

#include "acl/access_authority.h"
#include "base/url.h"

namespace quillet::testing {

struct PageCaller {
  std::string window = "main";
  bool local = false;
  std::string url;
  std::string origin;  // as the engine gives the document ("null" when opaque)

  operator acl::AccessAuthority::Caller() const { return {window, window, local, url, origin}; }
};

// A document of the application's own embedded pages.
inline PageCaller local_caller(std::string_view window = "main") {
  return {std::string(window), true, "app://localhost/index.html", "app://localhost"};
}

// A document loaded from `url`, with the origin of that URL as the engine gives it ("null" when
// the text is no URL).
inline PageCaller remote_caller(std::string_view url, std::string_view window = "main") {
  return {std::string(window), false, std::string(url), url_origin(url).value_or("null")};
}

// A document loaded from `url` whose origin is `origin`, such as a sandboxed frame's "null".
inline PageCaller remote_caller_with_origin(std::string_view url, std::string_view origin,
                                            std::string_view window = "main") {
  return {std::string(window), false, std::string(url), std::string(origin)};
}

}  // namespace quillet::testing
