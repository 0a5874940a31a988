// The message a second launch sends to the running copy: a 4-byte big-endian length followed by
// a JSON object {"args": [...], "cwd": "..."} whose texts are base64 of the raw bytes, so that
// arguments and directories that are not valid UTF-8 arrive unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillet::platform::single_instance {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const SecondLaunch&) const = default;
};

// Largest message body the running copy accepts.
inline constexpr std::uint32_t kMaxLaunchMessageBytes = 4 * 1024 * 1024;

// The byte the running copy answers with once it has taken a launch.
inline constexpr unsigned char kLaunchAck = 0x06;

// The whole frame: length prefix and body. Fails when the body would exceed the cap.
Result<std::string> encode_launch_frame(const SecondLaunch& launch);

// Reads the body length from the 4-byte prefix.
std::uint32_t frame_body_length(const std::array<unsigned char, 4>& prefix);

// Parses a message body (without its prefix).
Result<SecondLaunch> decode_launch_body(std::string_view body);

// Reading a frame as its bytes arrive. `frame` holds the bytes received so far (prefix, then
// body); it grows with what arrives, never ahead of it by the length the prefix announces.
enum class FrameProgress {
  kIncomplete,  // more bytes are needed
  kComplete,    // `frame` holds the whole frame
  kInvalid,     // the prefix announces an empty or oversize body, or bytes go past the frame
};

// How many more bytes the frame needs: the rest of the prefix, then the rest of the body.
// 0 once the frame is complete or invalid.
std::size_t frame_bytes_missing(std::string_view frame);

// Appends `arrived` to `frame` and says where the frame stands.
FrameProgress append_frame_bytes(std::string& frame, std::string_view arrived);

// The body of a complete frame.
std::string_view frame_body(std::string_view frame);

}  // namespace quillet::platform::single_instance
