// The GTK 3 + WebKitGTK backend.
#pragma once

#include <memory>
#include <string_view>

#include "platform/app.h"

namespace quillet::platform::gtk {

// The part of the backend's start that needs no application context: the display connection and
// WebKit's web context (data folders, cookie store, sandbox). Begun on the main thread while the
// context is built elsewhere, then handed to finish_gtk_start, which reports its failure.
class GtkStart;
std::shared_ptr<GtkStart> begin_gtk_start(std::string_view identifier);
Result<std::unique_ptr<Backend>> finish_gtk_start(const BackendInit& init,
                                                  std::shared_ptr<GtkStart> begun);

// Both steps at once.
Result<std::unique_ptr<Backend>> make_gtk_backend(const BackendInit& init);

}  // namespace quillet::platform::gtk
