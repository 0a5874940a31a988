// WebKit's web context of the program: its website data and cookie store in private folders
// of the identifier, the web-process sandbox and the command bridge's web-process extension. No
// page scheme yet (that needs the context's pages), so it can be made while the application
// context is still being built.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/glib_handles.h"

namespace quillet::platform::gtk {

GObjectPtr<WebKitWebContext> make_web_context(std::string_view identifier);

// Opens a connection to the server of url (an http or https URL; others are ignored) in the
// context's network session, sending no request, so that a navigation there soon after finds the
// connection and its TLS session ready. Nothing is loaded and no page is made.
void preconnect(WebKitWebContext* context, const std::string& url);

}  // namespace quillet::platform::gtk
