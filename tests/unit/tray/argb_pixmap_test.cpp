#include "platform/tray/argb_pixmap.h"

#include <gtest/gtest.h>

namespace quillet::tray {
namespace {

TEST(ArgbPixmap, ReordersEveryPixelToAlphaRedGreenBlue) {
  const RgbaImage image{2, 1, {1, 2, 3, 4, 250, 107, 53, 0}};
  auto argb = to_argb32_network_order(image);
  ASSERT_TRUE(argb) << argb.error();
  EXPECT_EQ(*argb, (std::vector<uint8_t>{4, 1, 2, 3, 0, 250, 107, 53}));
}

TEST(ArgbPixmap, RefusesImagesWhoseBytesDoNotMatchTheirSize) {
  struct Case {
    int width, height;
    size_t bytes;
  };
  for (const Case& c : {Case{32, 32, 4095}, Case{32, 32, 4097}, Case{0, 0, 0}, Case{-1, 4, 16}}) {
    const RgbaImage image{c.width, c.height, std::vector<uint8_t>(c.bytes)};
    EXPECT_FALSE(to_argb32_network_order(image)) << c.width << "x" << c.height << " " << c.bytes;
  }
}

}  // namespace
}  // namespace quillet::tray
