/*
 * Checks the badge texts derived from an unread count. The label and title cap at "99+" from 100
 * upward, while the launcher count keeps the full value up to the largest 32-bit count. A count of
 * 0 gives the bare name as tooltip and neither title nor launcher count. Tooltips are checked in
 * both English and Chinese.
 */
#include "shell/badge_text.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

struct BadgeCase {
  std::uint32_t count;
  const char* label;
  const char* tooltip_en;
  const char* tooltip_zh;
  std::optional<std::string> title;
  std::optional<std::int64_t> launcher;
};

TEST(BadgeText, TextsForEachCount) {
  const BadgeCase cases[] = {
      {0, "0", "QUILLET", "QUILLET", std::nullopt, std::nullopt},
      {1, "1", "QUILLET · 1 unread", "QUILLET · 1 条未读", "1", 1},
      {42, "42", "QUILLET · 42 unread", "QUILLET · 42 条未读", "42", 42},
      {99, "99", "QUILLET · 99 unread", "QUILLET · 99 条未读", "99", 99},
      {100, "99+", "QUILLET · 99+ unread", "QUILLET · 99+ 条未读", "99+", 100},
      {150, "99+", "QUILLET · 99+ unread", "QUILLET · 99+ 条未读", "99+", 150},
      {4294967295u, "99+", "QUILLET · 99+ unread", "QUILLET · 99+ 条未读", "99+",
       std::int64_t{4294967295}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badge_label(c.count), c.label) << c.count;
    EXPECT_EQ(badge_tooltip(c.count, false), c.tooltip_en) << c.count;
    EXPECT_EQ(badge_tooltip(c.count, true), c.tooltip_zh) << c.count;
    EXPECT_EQ(badge_title(c.count), c.title) << c.count;
    EXPECT_EQ(launcher_count(c.count), c.launcher) << c.count;
  }
}

TEST(BadgeText, TooltipSeparatorIsSpaceMiddleDotSpace) {
  // The separator is compared as raw bytes, so the source file's encoding can't hide a different
  // character.
  EXPECT_EQ(badge_tooltip(7, false), "QUILLET \xC2\xB7 7 unread");
}

}  // namespace
}  // namespace quillet::shell
