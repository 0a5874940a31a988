// Hands a URL to the desktop's default handler for its scheme.
#pragma once

#include <string_view>

#include "base/result.h"

namespace quillet::platform::opener {

// Launches the default application for `url` (GIO's default-handler lookup: the user's
// mimeapps.list, then the system's). Whether the URL may be opened at all is decided before
// this is called.
Result<void> open_url(std::string_view url);

}  // namespace quillet::platform::opener
