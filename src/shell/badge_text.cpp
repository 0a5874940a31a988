/*
 * Turns an unread count into the texts of the tray icon and the launcher badge; zero means nothing
 * unread and gives a bare tooltip, no title and no badge count.
 */
#include "shell/badge_text.h"

namespace quillet::shell {

std::string badge_label(std::uint32_t count) {
  return count <= 99 ? std::to_string(count) : std::string("99+");
}

std::string badge_tooltip(std::uint32_t count, bool zh) {
  if (count == 0) return "QUILLET";
  return "QUILLET \u00B7 " + badge_label(count) + (zh ? " \u6761\u672A\u8BFB" : " unread");
}

std::optional<std::string> badge_title(std::uint32_t count) {
  if (count == 0) return std::nullopt;
  return badge_label(count);
}

std::optional<std::int64_t> launcher_count(std::uint32_t count) {
  if (count == 0) return std::nullopt;
  return static_cast<std::int64_t>(count);
}

}  // namespace quillet::shell
