#include "platform/plugins/opener/open_url.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace quillet::platform::opener {

namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

Result<void> open_url(std::string_view url) {
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return make_error("invalid URL: " + text);
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &raw_error)) return {};
  const std::unique_ptr<GError, ErrorFree> error(raw_error);
  return make_error("failed to open " + text + ": " +
                    (error ? std::string(error->message) : std::string("unknown error")));
}

}  // namespace quillet::platform::opener
