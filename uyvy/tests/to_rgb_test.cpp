/*
 * Checks the conversion on small synthetic frames: exact colours, output sizes, the direction of
 * turns, and frames that are cut short or have an odd width. The helpers build frames in U, Y, V,
 * Y order and read single pixels back from the RGB buffer. Expected colours are whole numbers
 * compared without tolerance, so a change in the fixed-point rounding shows up here.
 */
#include <uyvy/to_rgb.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A frame whose every pair of pixels is the same four bytes.
std::vector<std::uint8_t> uniform_frame(std::uint32_t width, std::uint32_t height, std::uint8_t y,
                                        std::uint8_t u, std::uint8_t v) {
  std::vector<std::uint8_t> frame;
  // Counts pairs over the whole frame, so width × height should be even: 4 × 2 gives 4 pairs, 16
  // bytes.
  for (std::uint32_t n = 0; n < width * height / 2; ++n) frame.insert(frame.end(), {u, y, v, y});
  return frame;
}

Rgb pixel(const std::vector<std::uint8_t>& rgb, uyvy::Size size, std::uint32_t x, std::uint32_t y) {
  // Uses the returned size as the row length, because a quarter turn swaps the sides. The position
  // must lie inside the picture.
  const std::size_t at = (static_cast<std::size_t>(y) * size.width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

TEST(UyvyToRgb, StudioRangeColoursConvertExactly) {
  struct Case {
    std::uint8_t y, u, v;
    Rgb rgb;
  };
  // The red row exercises both limits: Y 81, U 90, V 240 gives 65306 >> 8 = 255 for red, 2 >> 8 =
  // 0 for green and -110 >> 8 = -1 for blue, limited to 0.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},
      {235, 128, 128, {255, 255, 255}},
      {81, 90, 240, {255, 0, 0}},
      {0, 128, 128, {0, 0, 0}},          // below black: limited, not wrapped
      {255, 128, 128, {255, 255, 255}},  // above white: limited
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgb;
    const uyvy::Size size = uyvy::to_rgb(uniform_frame(2, 1, c.y, c.u, c.v), 2, 1, 2, 0, rgb);
    ASSERT_EQ(size, (uyvy::Size{2, 1}));
    EXPECT_EQ(pixel(rgb, size, 0, 0), c.rgb) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    EXPECT_EQ(pixel(rgb, size, 1, 0), c.rgb);
  }
}

TEST(UyvyToRgb, APairSharesItsChromaAndDiffersByLuma) {
  const std::vector<std::uint8_t> frame = {90, 81, 240, 235};
  std::vector<std::uint8_t> rgb;
  const uyvy::Size size = uyvy::to_rgb(frame, 2, 1, 2, 0, rgb);
  EXPECT_EQ(pixel(rgb, size, 0, 0), (Rgb{255, 0, 0}));
  // Y 235 with the same chroma: brighter, red still limited at the top.
  EXPECT_EQ(pixel(rgb, size, 1, 0), (Rgb{255, 179, 178}));
}

TEST(UyvyToRgb, TheLongerSideFitsAndNothingIsEnlarged) {
  struct Case {
    std::uint32_t longest, turns;
    uyvy::Size size;
  };
  // With a longest side of 0 both sides scale to 0 and are raised to 1; with 1 the shorter side is
  // 0.75 and rounds to 1. 10000 leaves the frame at its own size.
  const Case cases[] = {
      {28, 0, {28, 21}},      {28, 1, {21, 28}},    {28, 2, {28, 21}}, {28, 3, {21, 28}},
      {10000, 0, {640, 480}}, {640, 1, {480, 640}}, {0, 0, {1, 1}},    {1, 0, {1, 1}},
  };
  const std::vector<std::uint8_t> frame = uniform_frame(640, 480, 16, 128, 128);
  for (const Case& c : cases) {
    // Starts with seven stale bytes, so the size check below fails if the picture is appended
    // rather than replacing them.
    std::vector<std::uint8_t> rgb(7, 1);
    const uyvy::Size size = uyvy::to_rgb(frame, 640, 480, c.longest, c.turns, rgb);
    EXPECT_EQ(size, c.size) << c.longest << " q=" << c.turns;
    EXPECT_EQ(size, uyvy::output_size(640, 480, c.longest, c.turns));
    EXPECT_EQ(rgb.size(), std::size_t{size.width} * size.height * 3);
  }
}

// A 4 × 2 frame whose pixels are told apart by luma: source (x, y) has
// Y = 16 + 20 × (4y + x), grey with neutral chroma.
std::vector<std::uint8_t> numbered_frame() {
  std::vector<std::uint8_t> frame;
  for (std::uint8_t y = 0; y < 2; ++y) {
    for (std::uint8_t x = 0; x < 4; x += 2) {
      // Luma runs from 16 to 156 in steps of 20, which fits a byte and keeps the eight greys
      // distinct after conversion.
      frame.insert(frame.end(), {128, static_cast<std::uint8_t>(16 + 20 * (4 * y + x)), 128,
                                 static_cast<std::uint8_t>(16 + 20 * (4 * y + x + 1))});
    }
  }
  return frame;
}

std::uint8_t grey_of(std::uint32_t x, std::uint32_t y) {
  const std::int32_t luma = 16 + 20 * static_cast<std::int32_t>(4 * y + x);
  // The same fixed-point formula with the chroma terms at zero. No limiting is needed: the highest
  // luma, 156, gives 41848 >> 8 = 163.
  return static_cast<std::uint8_t>((298 * luma - 4640) >> 8);
}

TEST(UyvyToRgb, QuarterTurnsAreClockwise) {
  struct Case {
    std::uint32_t turns;
    std::uint32_t out_x, out_y, src_x, src_y;
  };
  // Each row names an output pixel and the source pixel it must show. For three turns, output (1,
  // 3) counts 3 back from the last column and takes row 1, which is source (0, 1).
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {0, 3, 1, 3, 1},
      {1, 0, 0, 0, 1},  // the top row is the left column read
                        // upwards
      {1, 1, 0, 0, 0},
      {1, 0, 3, 3, 1},
      {2, 0, 0, 3, 1},
      {2, 3, 1, 0, 0},
      {3, 0, 0, 3, 0},
      {3, 1, 3, 0, 1},
  };
  const std::vector<std::uint8_t> frame = numbered_frame();
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgb;
    // Fitting to 4 keeps the scale at 1, so every output pixel has exactly one source pixel and
    // only the turn is tested. Odd turns give a 2 × 4 picture.
    const uyvy::Size size = uyvy::to_rgb(frame, 4, 2, 4, c.turns, rgb);
    const std::uint8_t grey = grey_of(c.src_x, c.src_y);
    EXPECT_EQ(pixel(rgb, size, c.out_x, c.out_y), (Rgb{grey, grey, grey}))
        << "q=" << c.turns << " out " << c.out_x << "," << c.out_y;
  }
}

TEST(UyvyToRgb, RowsTheBytesDoNotHoldStayBlack) {
  std::vector<std::uint8_t> frame = uniform_frame(4, 2, 235, 128, 128);
  // The second row needs 16 bytes in total but only 11 exist. It stays black as a whole, even at
  // its first pixel, whose own U, Y and V bytes are present.
  frame.resize(8 + 3);  // the first row and part of the second
  std::vector<std::uint8_t> rgb;
  const uyvy::Size size = uyvy::to_rgb(frame, 4, 2, 4, 0, rgb);
  EXPECT_EQ(pixel(rgb, size, 3, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(rgb, size, 0, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel(rgb, size, 3, 1), (Rgb{0, 0, 0}));
}

TEST(UyvyToRgb, AnOddWidthNeverReadsPastTheFrame) {
  // Three pixels a row: the third has no chroma pair in its row.
  const std::vector<std::uint8_t> frame = {128, 235, 128, 235, 128, 235};
  std::vector<std::uint8_t> rgb;
  // A row is 6 bytes here. The pair of pixel 2 would end at byte 7, so it is skipped, while pixel
  // 1 belongs to a complete pair ending at byte 3.
  const uyvy::Size size = uyvy::to_rgb(frame, 3, 1, 3, 0, rgb);
  ASSERT_EQ(size, (uyvy::Size{3, 1}));
  EXPECT_EQ(pixel(rgb, size, 1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(rgb, size, 2, 0), (Rgb{0, 0, 0}));
}

}  // namespace
