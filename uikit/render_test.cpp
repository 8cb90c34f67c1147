#include "uikit/render.h"

#include <gtest/gtest.h>

namespace uikit {
namespace {

// Each source pixel holds its own column in the low byte and its row in the next one.
std::vector<uint8_t> Source(int width, int height) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), 0, 255});
  }
  return pixels;
}

TEST(Render, NinePartsTakeEveryPixelFromItsOwnPart) {
  // Columns 0 | 1 2 | 3 and rows 0 | 1 | 2: corners of one pixel.
  const std::vector<uint8_t> source = Source(4, 3);
  const RECT corner = {1, 1, 1, 1};
  const struct {
    RECT dest_corner;
    int first_middle;  // first destination index of the middle parts
  } cases[] = {{{1, 1, 1, 1}, 1}, {{2, 2, 2, 2}, 2}};
  for (const auto& c : cases) {
    const int width = 10;
    const int height = 7;
    const std::vector<uint8_t> out = StretchNineParts(source.data(), 4, 3, corner, width, height, c.dest_corner);
    ASSERT_EQ(out.size(), size_t(width * height * 4));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t column = out[(y * width + x) * 4];
        const uint8_t row = out[(y * width + x) * 4 + 1];
        const int middle = c.first_middle;
        if (x < middle) EXPECT_EQ(column, 0) << x;
        else if (x >= width - middle) EXPECT_EQ(column, 3) << x;
        else EXPECT_TRUE(column == 1 || column == 2) << "column " << x << " came from " << int(column);
        if (y < middle) EXPECT_EQ(row, 0) << y;
        else if (y >= height - middle) EXPECT_EQ(row, 2) << y;
        else EXPECT_EQ(row, 1) << "row " << y;
      }
    }
  }
  // Both middle source columns are used, in order.
  const std::vector<uint8_t> out = StretchNineParts(source.data(), 4, 3, corner, 10, 3, RECT{1, 1, 1, 1});
  EXPECT_EQ(out[1 * 4], 1);
  EXPECT_EQ(out[8 * 4], 2);
}

}  // namespace
}  // namespace uikit
