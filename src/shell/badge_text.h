// The unread-count texts of the tray icon and the launcher badge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillet::shell {

// The count in decimal up to 99, "99+" from 100.
std::string badge_label(std::uint32_t count);

// "QUILLET" for 0, else "QUILLET · {label} unread" ("QUILLET · {label} 条未读" in Chinese).
std::string badge_tooltip(std::uint32_t count, bool zh);

// The title beside the tray icon: none for 0, else the label.
std::optional<std::string> badge_title(std::uint32_t count);

// The launcher badge count: none for 0 (clears the badge), else the count itself.
std::optional<std::int64_t> launcher_count(std::uint32_t count);

}  // namespace quillet::shell
