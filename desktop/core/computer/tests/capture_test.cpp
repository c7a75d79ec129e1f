// The picture on its way to the assistant: the sizes a window may have, the
// reduction, the sampling and colour order, and the PNG data URL read back.
#include "corvane/computer/capture.hpp"

#include <gtest/gtest.h>

#include "corvane/testing/png_reader.hpp"

namespace corvane::computer {
namespace {

TEST(PictureReduction, FitsIn1280By900WithoutEverEnlarging) {
  const struct {
    PictureSize window, picture;
  } cases[] = {
      {{2560, 1440}, {1280, 720}}, {{1000, 2000}, {450, 900}}, {{1000, 1800}, {500, 900}},
      {{800, 600}, {800, 600}},    {{1280, 900}, {1280, 900}}, {{8192, 20}, {1280, 3}},
      {{20, 8192}, {2, 900}},      {{8192, 3}, {1280, 1}},     {{1, 1}, {1, 1}},
      {{1281, 901}, {1280, 900}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(reduced_size(c.window), c.picture) << c.window.width << "x" << c.window.height;
}

TEST(PictureReduction, OnlyWindowsOfAtMost8192ASideAnd32MillionPixelsAreCaptured) {
  const struct {
    PictureSize window;
    bool capturable;
  } cases[] = {
      {{8192, 3906}, true}, {{3906, 8192}, true},  {{8192, 3907}, false}, {{8193, 100}, false},
      {{100, 8193}, false}, {{6000, 6000}, false}, {{5656, 5657}, true},  {{8192, 1}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(capturable(c.window), c.capturable) << c.window.width << "x" << c.window.height;
}

TEST(PictureSampling, TakesTheNearestSourcePixelAndWritesRedGreenBlue) {
  // A 4 × 2 source whose pixel (x, y) is blue x, green y, red 100 + x.
  const PictureSize source{4, 2};
  std::vector<std::uint8_t> bgrx;
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 4; ++x)
      bgrx.insert(bgrx.end(), {x, y, std::uint8_t(100 + x), 0xEE});
  // To 3 × 1: columns 0, 4/3 = 1, 8/3 = 2 of row 0.
  EXPECT_EQ(sample_rgb(bgrx, source, {3, 1}),
            (std::vector<std::uint8_t>{100, 0, 0, 101, 0, 1, 102, 0, 2}));
  // Same size: every pixel once, in order, the fourth byte dropped.
  const auto same = sample_rgb(bgrx, source, source);
  ASSERT_EQ(same.size(), 24u);
  EXPECT_EQ((std::vector<std::uint8_t>(same.begin() + 21, same.end())),
            (std::vector<std::uint8_t>{103, 1, 3}));
  // To 2 × 2: columns 0 and 2 of both rows.
  EXPECT_EQ(sample_rgb(bgrx, source, {2, 2}),
            (std::vector<std::uint8_t>{100, 0, 0, 102, 0, 2, 100, 1, 0, 102, 1, 2}));
}

TEST(BlankPictures, OnlyZeroColourBytesAreBlankWhateverTheFourthByte) {
  EXPECT_TRUE(native::is_blank_image({}));
  EXPECT_TRUE(native::is_blank_image(std::vector<std::uint8_t>{0, 0, 0, 0xFF, 0, 0, 0, 0}));
  for (std::size_t colour = 0; colour < 3; ++colour) {
    std::vector<std::uint8_t> pixels(8, 0);
    pixels[4 + colour] = 1;
    EXPECT_FALSE(native::is_blank_image(pixels)) << colour;
  }
}

TEST(PngDataUrl, OnePixelGivesAValidPngBehindTheFixedPrefix) {
  const auto url =
      native::capture_png_data_url(1, 1, png::ColourType::rgb, std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(url) << url.error().text;
  // The base64 of the PNG signature, no line breaks anywhere.
  EXPECT_TRUE(url->starts_with("data:image/png;base64,iVBORw0KGgo")) << *url;
  EXPECT_EQ(url->find_first_of("\r\n"), std::string::npos);
  const auto decoded = testing::read_png_data_url(*url);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->width, 1u);
  EXPECT_EQ(decoded->height, 1u);
  EXPECT_EQ(decoded->colour_type, 2);
  EXPECT_EQ(decoded->bit_depth, 8);
  EXPECT_FALSE(decoded->interlaced);
  EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{1, 2, 3}));

  const auto rgba = native::capture_png_data_url(1, 1, png::ColourType::rgba,
                                                 std::vector<std::uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(testing::read_png_data_url(rgba.value()).value().colour_type, 6);
}

TEST(PngDataUrl, AShortBufferOrAnEmptySideIsAnEncodingFailure) {
  const std::vector<std::uint8_t> short_buffer(2 * 2 * 3 - 1, 7);
  EXPECT_FALSE(native::capture_png_data_url(2, 2, png::ColourType::rgb, short_buffer));
  EXPECT_FALSE(native::capture_png_data_url(0, 1, png::ColourType::rgb, {}));
  EXPECT_FALSE(native::capture_png_data_url(1, 0, png::ColourType::rgb, {}));
}

}  // namespace
}  // namespace corvane::computer
