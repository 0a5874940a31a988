#include "platform/gtk/web_context.h"

#include <cstdlib>
#include <string>

namespace quillet::platform::gtk {

namespace {

std::string data_dir(const char* xdg_var, const char* fallback, std::string_view identifier) {
  std::string base;
  if (const char* v = std::getenv(xdg_var); v && *v == '/') {
    base = v;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/" + fallback;
  } else {
    base = g_get_tmp_dir();
  }
  return base + "/" + std::string(identifier);
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(std::string_view identifier) {
  const std::string data_home = data_dir("XDG_DATA_HOME", ".local/share", identifier);
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_home.c_str(), "base-cache-directory",
      data_dir("XDG_CACHE_HOME", ".cache", identifier).c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data.get());
  const std::string cookie_file = data_home + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace quillet::platform::gtk
