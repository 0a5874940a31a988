// The launcher (dock) badge: the Unity LauncherEntry protocol on the session bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::platform::tray {

// The launcher entry's URI: "application://<identifier>.desktop".
std::string launcher_app_uri(std::string_view identifier);

// Shows `count` on the launcher entry of `identifier`, or clears the badge when there is no
// count (or it is 0): emits com.canonical.Unity.LauncherEntry.Update with `count` (int64) and
// `count-visible`.
Result<void> send_launcher_badge(std::string_view identifier, std::optional<int64_t> count);

}  // namespace quillet::platform::tray
