/*
 * Checks ShellState helpers. A stored deep link waits until taken once, and copy_prefs returns the
 * stored Prefs.
 */
#include "shell/shell_state.h"

#include <gtest/gtest.h>

namespace quillet::shell {
namespace {

TEST(ShellState, PendingDeepLinkIsTakenOnceAndReplacedByANewerOne) {
  ShellState state;
  EXPECT_EQ(take_pending_deep_link(state), std::nullopt);
  store_pending_deep_link(state, "quillet://first");
  // The second store replaces the first, so only the newer link is ever delivered.
  store_pending_deep_link(state, "quillet://second");
  EXPECT_EQ(take_pending_deep_link(state), "quillet://second");
  EXPECT_EQ(take_pending_deep_link(state), std::nullopt);
}

TEST(ShellState, CopyPrefsGivesTheStoredChoice) {
  ShellState state(std::nullopt, Prefs{"intl"});
  EXPECT_EQ(copy_prefs(state).region, "intl");
  EXPECT_FALSE(state.prefs_path.has_value());
}

}  // namespace
}  // namespace quillet::shell
