// The PNG writer read back with the packaged decoder: header, chunk list
// and pixels, and the inputs it must refuse.
#include "corvane/png.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/png_reader.hpp"

namespace corvane::png {
namespace {

using testing::read_png;

TEST(PngWriter, WritesTheHeaderAndOnlyTheCriticalChunksForBothColourTypes) {
  struct Case {
    ColourType type;
    int colour_type;
    std::vector<std::uint8_t> pixels;
  };
  // 2 and 6 are PNG's own numbers for RGB and RGBA. Pixels whose bytes all differ would show a
  // swapped channel.
  const Case cases[] = {
      {ColourType::rgb, 2, {0x12, 0x34, 0x56}},
      {ColourType::rgba, 6, {0x12, 0x34, 0x56, 0x78}},
  };
  for (const auto& c : cases) {
    const auto file = encode(1, 1, c.type, c.pixels);
    ASSERT_TRUE(file) << file.error().text;
    const auto decoded = read_png(*file);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(decoded->width, 1u);
    EXPECT_EQ(decoded->height, 1u);
    EXPECT_EQ(decoded->colour_type, c.colour_type);
    EXPECT_EQ(decoded->bit_depth, 8);
    EXPECT_FALSE(decoded->interlaced);
    EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(decoded->pixels, c.pixels);
  }
}

TEST(PngWriter, KeepsEveryPixelOfALargerPictureInRowOrderAtEitherCompression) {
  // The picture has 851 pixels: 2553 bytes as RGB and 3404 as RGBA, with rows of 111 or 148 bytes.
  constexpr std::uint32_t width = 37, height = 23;
  // Noise, then flat runs with edges, as a drawn window has them.
  std::vector<std::uint8_t> noise(width * height * 4), drawn(width * height * 4);
  for (std::size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<std::uint8_t>(i * 7 + i / 11);
    // `(i / 4) % width` is the column and `i / (width * 4)` the row. Columns 0 to 19 are 0xF0 and
    // the rest hold nine times the row: byte 376 is column 20 of row 2, so it is 18.
    drawn[i] = (i / 4) % width < 20 ? 0xF0 : static_cast<std::uint8_t>(i / (width * 4) * 9);
  }
  for (const auto compression : {Compression::small, Compression::fast})
    for (const auto type : {ColourType::rgb, ColourType::rgba})
      for (const auto* source : {&noise, &drawn}) {
        // RGB takes the first 2553 bytes of the same source. Its pixels then straddle the groups
        // of four, which does no harm as the bytes are compared one for one.
        const std::size_t bytes = width * height * (type == ColourType::rgb ? 3 : 4);
        const std::vector<std::uint8_t> pixels(source->begin(), source->begin() + bytes);
        const auto file = encode(width, height, type, pixels, compression);
        ASSERT_TRUE(file) << file.error().text;
        const auto decoded = read_png(*file);
        ASSERT_TRUE(decoded) << decoded.error().text;
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        EXPECT_EQ(decoded->colour_type, type == ColourType::rgb ? 2 : 6);
        EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(decoded->pixels, pixels);
      }
}

TEST(PngWriter, RefusesAnEmptyPictureAndABufferOfTheWrongLength) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    ColourType type;
    std::size_t bytes;
  };
  // A 2 by 2 picture needs 12 bytes as RGB and 16 as RGBA. The pictures without width or height
  // come with the matching length of 0, so a length check alone would let them through. In the
  // last case the size wraps to 1 * 4 = 4 in 32-bit arithmetic, exactly the buffer's length.
  const Case cases[] = {
      {"no width", 0, 1, ColourType::rgb, 0},
      {"no height", 1, 0, ColourType::rgb, 0},
      {"one byte short", 2, 2, ColourType::rgb, 11},
      {"one byte over", 2, 2, ColourType::rgb, 13},
      {"RGB bytes for RGBA", 2, 2, ColourType::rgba, 12},
      {"a size whose bytes overflow", 0xffff'ffff, 0xffff'ffff, ColourType::rgba, 4},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> pixels(c.bytes, 0x80);
    const auto file = encode(c.width, c.height, c.type, pixels);
    ASSERT_FALSE(file) << c.what;
    EXPECT_FALSE(file.error().text.empty()) << c.what;
  }
}

}  // namespace
}  // namespace corvane::png
