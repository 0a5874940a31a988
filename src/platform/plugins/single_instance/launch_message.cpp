#include "platform/plugins/single_instance/launch_message.h"

#include "base/json_input.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <optional>

namespace quillet::platform::single_instance {

namespace {

constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  out.resize(out.size() - 1);  // drop the terminating NUL written by libsodium
  return out;
}

bool from_base64(std::string_view text, std::string& out) {
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr, kVariant) != 0) {
    return false;
  }
  out.resize(length);
  return true;
}

}  // namespace

Result<std::string> encode_launch_frame(const SecondLaunch& launch) {
  nlohmann::json args = nlohmann::json::array();
  for (const auto& arg : launch.args) args.push_back(to_base64(arg));
  const nlohmann::json message = {{"args", std::move(args)}, {"cwd", to_base64(launch.cwd)}};
  const std::string body = message.dump();
  if (body.size() > kMaxLaunchMessageBytes) {
    return make_error("the launch arguments are too long to hand over");
  }
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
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
  if (length == 0 || length > kMaxLaunchMessageBytes) return std::nullopt;
  return length;
}

}  // namespace

std::size_t frame_bytes_missing(std::string_view frame) {
  if (frame.size() < kPrefixBytes) return kPrefixBytes - frame.size();
  const auto length = announced_length(frame);
  if (!length || frame.size() >= kPrefixBytes + *length) return 0;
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

Result<SecondLaunch> decode_launch_body(std::string_view body) {
  const auto parsed = json_input::parse<nlohmann::json>(body);
  if (!parsed || !parsed->is_object()) return make_error("launch message is not a JSON object");
  const auto& message = *parsed;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return make_error("launch message lacks args or cwd");
  }
  SecondLaunch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return make_error("launch argument is not a text");
    std::string bytes;
    if (!from_base64(arg.get_ref<const std::string&>(), bytes)) {
      return make_error("launch argument is not base64");
    }
    launch.args.push_back(std::move(bytes));
  }
  if (!from_base64(cwd->get_ref<const std::string&>(), launch.cwd)) {
    return make_error("launch directory is not base64");
  }
  return launch;
}

}  // namespace quillet::platform::single_instance
