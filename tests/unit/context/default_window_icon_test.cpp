// The default window icon decoded at build time from icons/32x32.png.
#include <gtest/gtest.h>

#include <array>

#include "context/image.h"

namespace quillet::context {
namespace {

using Pixel = std::array<int, 4>;

Pixel at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

TEST(DefaultWindowIcon, Is32By32Rgba) {
  const Image icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba.size(), 4096u);
}

TEST(DefaultWindowIcon, CornersClearAndSquareOrange) {
  const Image icon = default_window_icon();
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(at(icon, 0, 0)[3], 0);
  EXPECT_EQ(at(icon, 31, 31)[3], 0);
  EXPECT_EQ(at(icon, 16, 5), (Pixel{255, 107, 53, 255}));
  for (std::uint32_t i = 0; i < 32; ++i) {
    // The outermost pixel on every side is transparent.
    EXPECT_LE(at(icon, i, 0)[3], 5);
    EXPECT_LE(at(icon, i, 31)[3], 5);
    EXPECT_LE(at(icon, 0, i)[3], 5);
    EXPECT_LE(at(icon, 31, i)[3], 5);
  }
  // Opaque across 3..28 along the middle, soft edge outside it.
  for (std::uint32_t i = 3; i <= 28; ++i) {
    EXPECT_EQ(at(icon, i, 16)[3], 255) << i;
    EXPECT_EQ(at(icon, 16, i)[3], 255) << i;
  }
  EXPECT_NEAR(at(icon, 2, 16)[3], 250, 5);
  EXPECT_NEAR(at(icon, 1, 16)[3], 30, 10);
  EXPECT_LT(at(icon, 3, 3)[3], 255);  // rounded corner
}

TEST(DefaultWindowIcon, LetterStaysInsideItsBox) {
  const Image icon = default_window_icon();
  ASSERT_EQ(icon.rgba.size(), 4096u);
  std::uint32_t min_x = 32, max_x = 0, min_y = 32, max_y = 0;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      if (at(icon, x, y)[1] <= 107) continue;  // untouched orange or clear
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  EXPECT_GE(min_x, 10u);
  EXPECT_LE(max_x, 21u);
  EXPECT_GE(min_y, 9u);
  EXPECT_LE(max_y, 22u);
  EXPECT_EQ(at(icon, 16, 10), (Pixel{255, 255, 255, 255}));  // top of the ring is white
}

}  // namespace
}  // namespace quillet::context
