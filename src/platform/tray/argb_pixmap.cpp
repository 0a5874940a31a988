/*
 * Reorders an RGBA image's bytes into the ARGB order the tray protocol carries. Before that it
 * checks that the image has pixels and exactly four bytes for each one.
 */
#include "platform/tray/argb_pixmap.h"

#include <cstddef>
#include <string>

namespace quillet::platform::tray {

Result<std::vector<uint8_t>> to_argb32_network_order(const platform::Image& image) {
  if (image.width == 0 || image.height == 0) {
    return make_error("tray icon has no pixels (" + std::to_string(image.width) + "x" +
                      std::to_string(image.height) + ")");
  }
  // The product is taken in size_t: a 2x3 image needs 2*3*4 = 24 bytes.
  const size_t expected = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
  if (image.rgba.size() != expected) {
    return make_error("tray icon of " + std::to_string(image.width) + "x" +
                      std::to_string(image.height) + " needs " + std::to_string(expected) +
                      " bytes, got " + std::to_string(image.rgba.size()));
  }
  std::vector<uint8_t> argb(expected);
  for (size_t i = 0; i < expected; i += 4) {
    // Alpha moves to the front of each pixel, so the bytes (r, g, b, a) become (a, r, g, b).
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

}  // namespace quillet::platform::tray
