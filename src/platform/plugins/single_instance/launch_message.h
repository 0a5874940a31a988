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

}  // namespace quillet::platform::single_instance
