#include "platform/gtk/web_context.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/private_libs.h"
#include "platform/user_dirs.h"

namespace quillet::platform::gtk {

namespace {

constexpr std::string_view kExtensionFolder = "web-extensions";
constexpr std::string_view kExtensionFile = "libquillet-bridge.so";

struct WebsiteDataDirs {
  std::filesystem::path data;
  std::filesystem::path cache;
};

// Website data (cookies, storage) in $XDG_DATA_HOME/<identifier> and the cache in
// $XDG_CACHE_HOME/<identifier>: private folders, made before WebKit writes into them.
Result<WebsiteDataDirs> website_data_dirs(std::string_view identifier) {
  auto data = app_dir(UserDir::data, identifier);
  if (!data) return make_error(data.error());
  auto cache = app_dir(UserDir::cache, identifier);
  if (!cache) return make_error(cache.error());
  return WebsiteDataDirs{*data, *cache};
}

// The folder of the command bridge's web-process extension, web-extensions/ in the program's
// private library folder. WebKit loads every library in it, so the folder, the extension and the
// folders above them must be closed to other users.
Result<std::filesystem::path> bridge_extension_dir() {
  auto dir = private_lib_dir();
  if (!dir) return make_error(dir.error());
  auto extension = checked_library(*dir, std::filesystem::path(kExtensionFolder) / kExtensionFile);
  if (!extension) return make_error(extension.error());
  return extension->parent_path();
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(std::string_view identifier) {
  // Without private folders the website data stays in memory, never in a shared place.
  const auto dirs = website_data_dirs(identifier);
  if (!dirs) std::fprintf(stderr, "keeping website data in memory: %s\n", dirs.error().c_str());
  GObjectPtr<WebKitWebsiteDataManager> data(
      dirs ? webkit_website_data_manager_new("base-data-directory", dirs->data.c_str(),
                                             "base-cache-directory", dirs->cache.c_str(), nullptr)
           : webkit_website_data_manager_new_ephemeral());
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  if (const auto extension = bridge_extension_dir()) {
    webkit_web_context_set_web_extensions_directory(context.get(), extension->c_str());
    webkit_web_context_add_path_to_sandbox(context.get(), extension->c_str(), TRUE);
  } else {
    std::fprintf(stderr, "not loading the command bridge's web-process extension: %s\n",
                 extension.error().c_str());
  }
  if (dirs) {
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data.get());
    const std::string cookie_file = (dirs->data / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  return context;
}

// WebKit opens the connection for the address that a view is asked to load while the view's web
// process starts, before the navigation is decided. A view that refuses every navigation and is
// dropped at once gets that connection opened and nothing else: its process never loads a page,
// no request is sent, and the connection waits in the network session's pool for the next load of
// that origin by any view of the context.
void preconnect(WebKitWebContext* context, const std::string& url) {
  GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
  if (!scheme || (g_ascii_strcasecmp(scheme.get(), "https") != 0 &&
                  g_ascii_strcasecmp(scheme.get(), "http") != 0)) {
    return;
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
  GObjectPtr<WebKitWebView> owned(view);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType, gpointer) -> gboolean {
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace quillet::platform::gtk
