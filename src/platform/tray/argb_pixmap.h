// Icon pixels in the form the StatusNotifierItem protocol carries them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/image.h"

namespace quillet::platform::tray {

// ARGB32 in network byte order (A, R, G, B per pixel), rows from the top. Fails when the
// image's size does not match its byte count.
Result<std::vector<uint8_t>> to_argb32_network_order(const platform::Image& image);

}  // namespace quillet::platform::tray
