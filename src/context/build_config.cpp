/*
 * Fills the configuration record from compile-time constants and the given build settings, and
 * builds the plugin settings as ordered JSON, so keys keep the order they are inserted in.
 */
#include "context/build_config.h"

namespace quillet::context {

BuildConfig make_build_config(const BuildSettings& settings) {
  BuildConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = settings.identifier;
  config.content_security_policy = kContentSecurityPolicy;
  // generated_context builds the access authority from the local and then the remote capability
  // text, in this same order.
  config.capabilities = {"local", "remote"};

  config.page_dir = "../fallback";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};

  using Json = nlohmann::ordered_json;
  Json desktop = Json::object();
  desktop["schemes"] = Json::array({"quillet"});
  Json deep_link = Json::object();
  deep_link["desktop"] = std::move(desktop);

  Json updater = Json::object();
  updater["endpoints"] = Json::array({std::string(settings.update_endpoint)});
  updater["pubkey"] = std::string(settings.update_pubkey);

  config.plugins = Json::object();
  config.plugins["deep-link"] = std::move(deep_link);
  config.plugins["updater"] = std::move(updater);
  return config;
}

}  // namespace quillet::context
