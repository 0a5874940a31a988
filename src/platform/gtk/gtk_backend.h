// The GTK 3 + WebKitGTK backend.
#pragma once

#include <memory>

#include "platform/app.h"

namespace quillet::platform::gtk {

Result<std::unique_ptr<Backend>> make_gtk_backend(const BackendInit& init);

}  // namespace quillet::platform::gtk
