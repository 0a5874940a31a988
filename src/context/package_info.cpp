/*
 * Builds the package record from fixed strings, failing only when the version text is not strict
 * semantic versioning; generated_context aborts the process on that failure.
 */
#include "context/package_info.h"

#include "context/build_config.h"

namespace quillet::context {

Result<PackageInfo> make_package_info(std::string_view version_text) {
  auto version = semver::parse(version_text);
  if (!version) return make_error("invalid package version `" + std::string(version_text) + "`");
  return PackageInfo{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = "QUILLET",
      .description = "QUILLET agent desktop app",
      .package_name = "quillet-desktop",
  };
}

}  // namespace quillet::context
