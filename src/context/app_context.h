// The application context: everything the program knows before it starts, built once.
#pragma once

#include <optional>

#include "acl/access_authority.h"
#include "context/build_config.h"
#include "context/image.h"
#include "context/package_info.h"
#include "context/page_manifest.h"

namespace quillet::context {

struct AppContext {
  BuildConfig config;
  PageManifest pages;
  PackageInfo package;
  acl::AccessAuthority authority;
  std::optional<Image> default_window_icon;
};

// Builds the context of this build variant around `pages` (see assemble_page_manifest()).
// Every part is a constant of the build: one that does not hold up (an unparsable version, a
// capability that does not resolve) is a fault of the build, reported on stderr before the
// process aborts.
AppContext generated_context(PageManifest pages);

}  // namespace quillet::context
