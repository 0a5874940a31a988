/*
 * Tests the single-instance launch message format. A frame is a 4-byte length prefix followed by a
 * body that decode_launch_body turns back into a SecondLaunch. append_frame_bytes grows a buffer
 * piece by piece and reports the frame as incomplete, complete or invalid. frame_bytes_missing
 * says how many bytes are still needed.
 */
#include <gtest/gtest.h>

#include "platform/plugins/single_instance/launch_message.h"

namespace si = quillet::platform::single_instance;

namespace {

// Skips the 4-byte length prefix.
std::string body_of(const std::string& frame) {
  return frame.substr(4);
}

TEST(LaunchMessage, RoundTripKeepsEveryByte) {
  // Covers empty args and cwd, an embedded NUL and invalid UTF-8 in both fields. Decoding must
  // give back every byte exactly.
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
  // One argument of exactly the cap already overflows once the body adds the cwd and its own
  // structure, so encoding fails.
  const si::SecondLaunch huge{{std::string(si::kMaxLaunchMessageBytes, 'a')}, "/"};
  EXPECT_FALSE(si::encode_launch_frame(huge));
}

TEST(LaunchMessage, MalformedBodiesAreRejected) {
  // Rejected are: an empty body, non-JSON and non-objects, a missing cwd or args, args that are
  // not a list, list items that are not strings, and strings that are not validly encoded.
  for (const char* body : {"", "not json", "[]", R"({"args":[]})", R"({"cwd":"Lw=="})",
                           R"({"args":"YQ==","cwd":"Lw=="})", R"({"args":[1],"cwd":"Lw=="})",
                           R"({"args":["!!"],"cwd":"Lw=="})", R"({"args":[],"cwd":"@"})"}) {
    EXPECT_FALSE(si::decode_launch_body(body)) << body;
  }
}

// Writes the length big-endian; 2 gives the bytes 00 00 00 02.
std::string prefix_for(std::uint32_t length) {
  std::string prefix;
  for (int shift = 24; shift >= 0; shift -= 8) prefix.push_back(static_cast<char>(length >> shift));
  return prefix;
}

TEST(LaunchMessage, FrameIsReadAsItsBytesArrive) {
  using P = si::FrameProgress;
  const std::string whole = *si::encode_launch_frame({{"a", "quillet://x"}, "/home"});
  const std::string two = prefix_for(2);
  // A zero length is invalid at once, and so is a length one past the cap, judged from the prefix
  // alone. A length exactly at the cap is accepted and waits for its body. Bytes beyond the
  // announced body make the whole frame invalid.
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<P> progress;  // after each piece
  } cases[] = {
      {"whole frame at once", {whole}, {P::kComplete}},
      {"byte by byte prefix",
       {two.substr(0, 1), two.substr(1, 2), two.substr(3), "{", "}"},
       {P::kIncomplete, P::kIncomplete, P::kIncomplete, P::kIncomplete, P::kComplete}},
      {"prefix, then body", {two, "{}"}, {P::kIncomplete, P::kComplete}},
      {"empty body", {prefix_for(0)}, {P::kInvalid}},
      {"body over the cap", {prefix_for(si::kMaxLaunchMessageBytes + 1)}, {P::kInvalid}},
      {"body at the cap", {prefix_for(si::kMaxLaunchMessageBytes)}, {P::kIncomplete}},
      {"bytes past the frame", {two + "{}x"}, {P::kInvalid}},
  };
  for (const auto& c : cases) {
    std::string frame;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(si::append_frame_bytes(frame, c.pieces[i]), c.progress[i]) << c.name << " " << i;
    }
    // Only completed frames are checked for nothing missing and for a body equal to everything
    // after the prefix.
    if (c.progress.back() == P::kComplete) {
      EXPECT_EQ(si::frame_bytes_missing(frame), 0u) << c.name;
      EXPECT_EQ(si::frame_body(frame), frame.substr(4)) << c.name;
    }
  }
}

// The capacity bounds show that announcing the maximum length does not reserve that much memory.
// The buffer grows only with the bytes that actually arrive.
TEST(LaunchMessage, BufferHoldsWhatArrivedNotWhatWasAnnounced) {
  std::string frame;
  ASSERT_EQ(si::append_frame_bytes(frame, prefix_for(si::kMaxLaunchMessageBytes)),
            si::FrameProgress::kIncomplete);
  EXPECT_EQ(si::frame_bytes_missing(frame), si::kMaxLaunchMessageBytes);
  EXPECT_LT(frame.capacity(), 1024u);

  ASSERT_EQ(si::append_frame_bytes(frame, std::string(1000, 'x')), si::FrameProgress::kIncomplete);
  EXPECT_EQ(si::frame_bytes_missing(frame), si::kMaxLaunchMessageBytes - 1000);
  EXPECT_LT(frame.capacity(), 4096u);
}

// Until the prefix is whole, only prefix bytes are counted: 3 of 4 received leaves 1. After that,
// only body bytes count: 9 announced with 3 received leaves 6. A zero length reports 0 missing,
// even though append_frame_bytes treats it as invalid.
TEST(LaunchMessage, MissingBytesCountThePrefixFirst) {
  EXPECT_EQ(si::frame_bytes_missing(""), 4u);
  EXPECT_EQ(si::frame_bytes_missing(prefix_for(9).substr(0, 3)), 1u);
  EXPECT_EQ(si::frame_bytes_missing(prefix_for(9)), 9u);
  EXPECT_EQ(si::frame_bytes_missing(prefix_for(9) + "abc"), 6u);
  EXPECT_EQ(si::frame_bytes_missing(prefix_for(0)), 0u);
}

}  // namespace
