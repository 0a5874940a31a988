/*
 * Passes a URL to GIO's default launcher and turns a failure into an error carrying GIO's message.
 */
#include "platform/plugins/opener/open_url.h"

#include <string>

#include "platform/glib_handles.h"

namespace quillet::platform::opener {

Result<void> open_url(std::string_view url) {
  const std::string text(url);
  // An embedded NUL would cut the C string that GIO receives, so such a URL is refused before the
  // call.
  if (text.find('\0') != std::string::npos) return make_error("invalid URL: " + text);
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw_error)) return {};
  const GErrorPtr error(raw_error);
  return make_error("failed to open " + text + ": " +
                    (error ? std::string(error->message) : std::string("unknown error")));
}

}  // namespace quillet::platform::opener
