#include "shell/navigation_rules.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/url.h"

namespace quillet::shell {
namespace {

bool one_of(std::string_view scheme, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), scheme) != list.end();
}

constexpr std::array<std::string_view, 4> kInPlace = {"blob", "data", "about", kEmbeddedScheme};
constexpr std::array<std::string_view, 4> kToSystem = {"tel", "http", "https", "mailto"};

}  // namespace

NavDecision decide_navigation(std::string_view url, std::span<const std::string> allowed_origins) {
  auto scheme = url_scheme(url);
  if (!scheme) return NavDecision::Deny;
  // Rules 1 and 2: the embedded pages live at app://localhost, which the scheme alone already
  // admits. The embedded host under any other scheme (http://localhost:8080, say) is somebody
  // else's server and is treated like any other address.
  if (one_of(*scheme, kInPlace)) return NavDecision::Allow;
  auto origin = url_origin(url);
  if (origin && *origin != "null" &&
      std::find(allowed_origins.begin(), allowed_origins.end(), *origin) != allowed_origins.end()) {
    return NavDecision::Allow;
  }
  if (one_of(*scheme, kToSystem)) return NavDecision::OpenExternally;
  return NavDecision::Deny;
}

bool opens_externally_in_new_window(std::string_view url) {
  auto scheme = url_scheme(url);
  return scheme && one_of(*scheme, kToSystem);
}

}  // namespace quillet::shell
