#pragma once

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace quillet::platform::gtk {

// Serves the embedded pages under app://localhost and marks the scheme secure and display-isolated.
void register_page_scheme(WebKitWebContext* ctx, const context::AppContext& app_context);

}  // namespace quillet::platform::gtk
