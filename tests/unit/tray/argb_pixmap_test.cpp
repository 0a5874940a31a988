/*
 * Tests the conversion of RGBA images to ARGB bytes, pixel by pixel. It also checks that an image
 * is refused when its byte count differs from width × height × 4, or when the image is empty.
 */
#include "platform/tray/argb_pixmap.h"

#include <gtest/gtest.h>

namespace quillet::platform::tray {
namespace {

TEST(ArgbPixmap, ReordersEveryPixelToAlphaRedGreenBlue) {
  // The first pixel is R=1 G=2 B=3 A=4 and must come out as 4,1,2,3. The second has alpha 0, which
  // must stay 0 in front.
  const platform::Image image{{1, 2, 3, 4, 250, 107, 53, 0}, 2, 1};
  auto argb = to_argb32_network_order(image);
  ASSERT_TRUE(argb) << argb.error();
  EXPECT_EQ(*argb, (std::vector<uint8_t>{4, 1, 2, 3, 0, 250, 107, 53}));
}

TEST(ArgbPixmap, RefusesImagesWhoseBytesDoNotMatchTheirSize) {
  struct Case {
    uint32_t width, height;
    size_t bytes;
  };
  // A 32×32 image needs 4096 bytes, so 4095 and 4097 fail, and zero-sized images fail even with
  // matching zero bytes. Computed in 32 bits, 0x40000000×4×4 wraps to 0 and
  // 0xFFFFFFFF×0xFFFFFFFF×4 wraps to 4, exactly the buffers given, so the size check must not wrap
  // like that.
  for (const Case& c : {Case{32, 32, 4095}, Case{32, 32, 4097}, Case{0, 0, 0}, Case{0, 4, 0},
                        Case{0x40000000, 4, 0}, Case{0xFFFFFFFF, 0xFFFFFFFF, 4}}) {
    const platform::Image image{std::vector<uint8_t>(c.bytes), c.width, c.height};
    EXPECT_FALSE(to_argb32_network_order(image)) << c.width << "x" << c.height << " " << c.bytes;
  }
}

}  // namespace
}  // namespace quillet::platform::tray
