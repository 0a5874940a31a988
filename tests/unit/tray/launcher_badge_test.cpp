/*
 * Checks that a launcher badge update reaches the scripted peer as a signal. The signal carries
 * the desktop-file URI of the app id, the count as a 64-bit integer and a visibility flag.
 */
#include "platform/tray/launcher_badge.h"

#include <gtest/gtest.h>

#include "peer_process.h"

namespace quillet::platform::tray {
namespace {

using quillet::testing::PeerProcess;

TEST(LauncherBadge, UpdateSignalCarriesCountAsInt64AndVisibility) {
  PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peer.start(QUILLET_SNI_PEER, {}, &error)) << error;
  ASSERT_TRUE(peer.wait_for("ready"));

  struct Case {
    std::optional<int64_t> count;
    int64_t wire_count;
    bool visible;
  };
  // No count and a count of zero both send 0 with the badge hidden, and every positive count is
  // shown. 4294967295 checks that a value beyond the 32-bit signed range arrives unchanged.
  const Case cases[] = {{std::nullopt, 0, false}, {0, 0, false},    {1, 1, true},
                        {99, 99, true},           {100, 100, true}, {4294967295, 4294967295, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire_count);
    auto sent = send_launcher_badge("com.example.test", c.count);
    ASSERT_TRUE(sent) << sent.error();
    // Each pass consumes one "launcher" event, so every case waits for the signal its own send
    // produced.
    auto update = peer.wait_for("launcher");
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["uri"], "application://com.example.test.desktop");
    EXPECT_EQ((*update)["signature"], "(sa{sv})");
    EXPECT_EQ((*update)["count_type"], "x");
    EXPECT_EQ((*update)["count"], c.wire_count);
    EXPECT_EQ((*update)["visible_type"], "b");
    EXPECT_EQ((*update)["visible"], c.visible);
  }
}

}  // namespace
}  // namespace quillet::platform::tray
