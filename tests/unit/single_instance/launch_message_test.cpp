#include <gtest/gtest.h>

#include "platform/plugins/single_instance/launch_message.h"

namespace si = quillet::platform::single_instance;

namespace {

std::string body_of(const std::string& frame) {
  return frame.substr(4);
}

TEST(LaunchMessage, RoundTripKeepsEveryByte) {
  const std::vector<si::SecondLaunch> cases = {
      {{}, ""},
      {{"/usr/bin/quillet-desktop", "quillet://open?x=1"}, "/home/user"},
      {{"", "\xff\xfe", std::string("nul\0inside", 10), "\xc3\x28"}, "/tmp/\xff dir"},
  };
  for (const auto& launch : cases) {
    const auto frame = si::encode_launch_frame(launch);
    ASSERT_TRUE(frame) << frame.error();
    std::array<unsigned char, 4> prefix{};
    std::copy_n(frame->begin(), 4, prefix.begin());
    EXPECT_EQ(si::frame_body_length(prefix), frame->size() - 4);
    const auto decoded = si::decode_launch_body(body_of(*frame));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, launch);
  }
}

TEST(LaunchMessage, OversizeLaunchIsNotEncoded) {
  const si::SecondLaunch huge{{std::string(si::kMaxLaunchMessageBytes, 'a')}, "/"};
  EXPECT_FALSE(si::encode_launch_frame(huge));
}

TEST(LaunchMessage, MalformedBodiesAreRejected) {
  for (const char* body : {"", "not json", "[]", R"({"args":[]})", R"({"cwd":"Lw=="})",
                           R"({"args":"YQ==","cwd":"Lw=="})", R"({"args":[1],"cwd":"Lw=="})",
                           R"({"args":["!!"],"cwd":"Lw=="})", R"({"args":[],"cwd":"@"})"}) {
    EXPECT_FALSE(si::decode_launch_body(body)) << body;
  }
}

}  // namespace
