// A decoded raster image.
#pragma once

#include <cstdint>
#include <vector>

namespace quillet::context {

// 8 bits per channel in the order red, green, blue, alpha; not premultiplied; rows from the top.
struct Image {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace quillet::context

namespace quillet::context {

// The default window icon of this build: the first PNG of the bundle icon list, decoded at
// build time.
Image default_window_icon();

}  // namespace quillet::context
