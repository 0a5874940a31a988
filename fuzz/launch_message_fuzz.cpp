// The message a second launch sends to the running copy. The input is what a peer writes to the
// socket: it is read as the running copy reads it, a few bytes at a time and never more than the
// frame still needs, and a complete frame's body is decoded. Independently, the whole input is
// decoded as a body. A body that reads is encoded and read back the same.
#include <algorithm>
#include <array>

#include "fuzz_support.h"
#include "platform/plugins/single_instance/launch_message.h"

using namespace quillet;
namespace si = quillet::platform::single_instance;

namespace {

void round_trip(const si::SecondLaunch& launch) {
  const auto frame = si::encode_launch_frame(launch);
  fuzz::require(frame.ok(), "a launch that was read can be sent again");
  std::string received;
  fuzz::require(si::append_frame_bytes(received, *frame) == si::FrameProgress::kComplete,
                "an encoded frame is complete");
  const auto again = si::decode_launch_body(si::frame_body(received));
  fuzz::require(again.ok() && *again == launch, "an encoded launch reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream = fuzz::as_text(data, size);

  std::string frame;
  std::size_t offset = 0;
  auto progress = si::FrameProgress::kIncomplete;
  while (progress == si::FrameProgress::kIncomplete && offset < stream.size()) {
    const std::size_t missing = si::frame_bytes_missing(frame);
    fuzz::require(missing > 0, "an incomplete frame needs more bytes");
    const std::size_t chunk = std::min({missing, stream.size() - offset, 1 + offset % 61});
    progress = si::append_frame_bytes(frame, stream.substr(offset, chunk));
    offset += chunk;
  }
  if (frame.size() >= 4) {
    const std::array<unsigned char, 4> prefix{
        static_cast<unsigned char>(frame[0]), static_cast<unsigned char>(frame[1]),
        static_cast<unsigned char>(frame[2]), static_cast<unsigned char>(frame[3])};
    const std::uint32_t length = si::frame_body_length(prefix);
    fuzz::require(
        frame.size() <= 4 + std::size_t{length} || progress == si::FrameProgress::kInvalid,
        "a frame never grows past its announced length");
    if (progress == si::FrameProgress::kComplete) {
      fuzz::require(si::frame_body(frame).size() == length, "a complete frame holds its body");
    }
  }
  if (progress == si::FrameProgress::kComplete) {
    if (auto launch = si::decode_launch_body(si::frame_body(frame))) round_trip(*launch);
  }

  if (auto launch = si::decode_launch_body(stream)) round_trip(*launch);
  return 0;
}
