/*
 * Tests `notify` against a notification server started through PeerProcess. Each call must reach
 * the server as a "notify" record with the app name, the title as summary, and the body and icon.
 * With no server, `notify` fails with an error that mentions notification. Permission is reported
 * as granted without asking.
 */
#include "platform/plugins/notification/notification.h"

#include <gtest/gtest.h>

#include "peer_process.h"

namespace quillet::platform::notification {
namespace {

using quillet::testing::PeerProcess;

TEST(Notification, NotifyReachesTheNotificationServer) {
  PeerProcess server;
  std::string error;
  ASSERT_TRUE(server.start(QUILLET_NOTIFICATION_SERVER, {}, &error)) << error;
  // Waiting for "ready" keeps the first notify from being sent before the server is listening.
  ASSERT_TRUE(server.wait_for("ready"));

  struct Case {
    NotificationOptions options;
    const char* body;
    const char* icon;
  };
  // An absent body or icon must arrive as an empty string. Markup and '&' in the body pass through
  // unchanged, and a non-ASCII title must reach the server byte for byte.
  const Case cases[] = {
      {{"New message", "Ada: lunch?", "dialog-information"}, "Ada: lunch?", "dialog-information"},
      {{"Only a title", std::nullopt, std::nullopt}, "", ""},
      {{"\xE6\x96\xB0\xE6\xB6\x88\xE6\x81\xAF", "<b>bold</b> & more", std::nullopt},
       "<b>bold</b> & more",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.title);
    auto shown = notify(c.options);
    ASSERT_TRUE(shown) << shown.error();
    auto call = server.wait_for("notify");
    ASSERT_TRUE(call);
    EXPECT_EQ((*call)["app_name"], "QUILLET");
    EXPECT_EQ((*call)["summary"], c.options.title);
    EXPECT_EQ((*call)["body"], c.body);
    EXPECT_EQ((*call)["app_icon"], c.icon);
  }
}

TEST(Notification, NotifyFailsWhenNoServerIsThere) {
  auto shown = notify({"Nobody listens", "body", std::nullopt});
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().find("notification"), std::string::npos) << shown.error();
}

TEST(Notification, PermissionIsAlwaysGranted) {
  EXPECT_TRUE(is_permission_granted());
  EXPECT_EQ(request_permission(), "granted");
}

}  // namespace
}  // namespace quillet::platform::notification
