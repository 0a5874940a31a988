// The build settings that the shell's logic sees in these tests: one region whose configured URL
// carries surrounding white space and a trailing "/", to show that the table trims it.
#include "context/build_settings.h"

#include <array>

namespace quillet::context {

const BuildSettings& build_settings() {
  static constexpr std::array<RegionSetting, 1> kRegions = {
      RegionSetting{"intl", " https://app.example.com/ "}};
  static const BuildSettings kSettings{"com.example.desktop", kRegions,
                                       "https://127.0.0.1:1/downloads/desktop/latest.json", ""};
  return kSettings;
}

}  // namespace quillet::context
