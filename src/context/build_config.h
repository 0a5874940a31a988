// The configuration record: identity, security policy, build, bundle and plugin settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/build_settings.h"

namespace quillet::context {

inline constexpr std::string_view kProductName = "QUILLET";
inline constexpr std::string_view kVersion = "1.0.0";

// The pages' content-security policy. The page service adds the manifest's script hashes and a
// fresh style nonce when it serves a page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https:";
static_assert(kContentSecurityPolicy.size() == 146);

struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct MacOsBundle {
  std::string minimum_system_version = "10.13";
  std::uint32_t dmg_window_width = 660;
  std::uint32_t dmg_window_height = 400;
  Point dmg_app_position{180, 170};
  Point dmg_applications_folder_position{480, 170};
};

struct BundleConfig {
  std::vector<std::string> icons;  // in order; the first PNG is the default window icon
  MacOsBundle macos;
};

struct BuildConfig {
  // identity
  std::string product_name;
  std::string version;
  std::string identifier;
  // security
  std::string content_security_policy;
  std::vector<std::string> capabilities;  // capability identifiers, in order
  // build
  std::string page_dir;  // relative to the configuration directory
  // bundle
  BundleConfig bundle;
  // plugin name -> settings; services without an entry run with their defaults
  nlohmann::ordered_json plugins;
};

BuildConfig make_build_config(const BuildSettings& settings);

}  // namespace quillet::context
