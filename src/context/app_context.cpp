#include "context/app_context.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "acl/compiled_capabilities.h"

namespace quillet::context {
namespace {

[[noreturn]] void broken_constant(std::string_view what, std::string_view error) {
  std::fprintf(stderr, "broken build constant: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(error.size()), error.data());
  std::abort();
}

}  // namespace

AppContext generated_context(PageManifest pages) {
  const BuildSettings& settings = build_settings();

  // Identity, security, build, bundle and plugin settings.
  BuildConfig config = make_build_config(settings);

  // Package information, the version parsed.
  auto package = make_package_info(config.version);
  if (!package) broken_constant("package version", package.error());

  // The access authority: the permission manifests and the access list resolved from the
  // capabilities that the configuration names, in its order.
  const std::array<std::string_view, 2> capability_texts = {acl::local_capability_json(),
                                                            acl::remote_capability_json()};
  auto authority = acl::AccessAuthority::build(capability_texts);
  if (!authority) broken_constant("access policy", authority.error());

  // Everything into one record, with the embedded pages and the default window icon.
  return AppContext{
      .config = std::move(config),
      .pages = std::move(pages),
      .package = std::move(*package),
      .authority = std::move(*authority),
      .default_window_icon = default_window_icon(),
  };
}

}  // namespace quillet::context
