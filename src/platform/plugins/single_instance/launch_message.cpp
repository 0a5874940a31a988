/*
 * Builds and reads the framed launch message. The sender base64-encodes each argument and the
 * directory into JSON, then puts the body's length in front as four big-endian bytes. A reader
 * adds incoming bytes with append_frame_bytes and sizes each read by frame_bytes_missing, so it
 * never reads past the announced length. Once the frame is complete, it takes the body with
 * frame_body.
 */
#include "platform/plugins/single_instance/launch_message.h"

#include "base/base64.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace quillet::platform::single_instance {

Result<std::string> encode_launch_frame(const SecondLaunch& launch) {
  nlohmann::json args = nlohmann::json::array();
  for (const auto& arg : launch.args) args.push_back(to_base64(arg));
  const nlohmann::json message = {{"args", std::move(args)}, {"cwd", to_base64(launch.cwd)}};
  const std::string body = message.dump();
  // The cap applies to the JSON body alone, the same bound announced_length enforces when reading.
  if (body.size() > kMaxLaunchMessageBytes) {
    return make_error("the launch arguments are too long to hand over");
  }
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  // A 300-byte body gives the prefix bytes 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  frame += body;
  return frame;
}

std::uint32_t frame_body_length(const std::array<unsigned char, 4>& prefix) {
  return (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
         (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
}

namespace {

constexpr std::size_t kPrefixBytes = 4;

// The announced body length once the prefix is in; nothing before, or when it is out of bounds.
std::optional<std::uint32_t> announced_length(std::string_view frame) {
  if (frame.size() < kPrefixBytes) return std::nullopt;
  std::array<unsigned char, 4> prefix{};
  for (std::size_t i = 0; i < kPrefixBytes; ++i) prefix[i] = static_cast<unsigned char>(frame[i]);
  const std::uint32_t length = frame_body_length(prefix);
  // Zero is refused as well as oversize, so four zero bytes make an invalid frame, not a complete
  // one.
  if (length == 0 || length > kMaxLaunchMessageBytes) return std::nullopt;
  return length;
}

}  // namespace

std::size_t frame_bytes_missing(std::string_view frame) {
  if (frame.size() < kPrefixBytes) return kPrefixBytes - frame.size();
  const auto length = announced_length(frame);
  if (!length || frame.size() >= kPrefixBytes + *length) return 0;
  // With 10 announced and 7 bytes held, 4 + 10 - 7 = 7 remain; an invalid prefix has already
  // yielded 0 above.
  return kPrefixBytes + *length - frame.size();
}

FrameProgress append_frame_bytes(std::string& frame, std::string_view arrived) {
  frame.append(arrived);
  if (frame.size() < kPrefixBytes) return FrameProgress::kIncomplete;
  const auto length = announced_length(frame);
  if (!length || frame.size() > kPrefixBytes + *length) return FrameProgress::kInvalid;
  return frame.size() == kPrefixBytes + *length ? FrameProgress::kComplete
                                                : FrameProgress::kIncomplete;
}

std::string_view frame_body(std::string_view frame) {
  return frame.size() < kPrefixBytes ? std::string_view{} : frame.substr(kPrefixBytes);
}

}  // namespace quillet::platform::single_instance
