// Image files written by GdkPixbuf's own savers and read back through the
// loaders: the pixels come out as straight RGBA whatever the file held.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "corvane/platform/linux/pixbuf_images.hpp"

namespace corvane::platform::linux_desktop {
namespace {

// A picture of `width` × 1 pixels, saved as `type` ("png", "bmp"...).
std::vector<std::uint8_t> saved(const std::vector<std::uint8_t>& pixels, int channels,
                                const char* type) {
  const int width = int(pixels.size()) / channels;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, channels == 4, 8, width, 1);
  std::memcpy(gdk_pixbuf_get_pixels(pixbuf), pixels.data(), pixels.size());
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr));
  std::vector<std::uint8_t> file(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return file;
}

TEST(PixbufImages, FilesWithAndWithoutAlphaComeOutAsStraightRgba) {
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 0, 10, 20, 30, 128};
  const auto png = decode_image(saved(rgba, 4, "png"));
  ASSERT_TRUE(png.has_value()) << png.error().text;
  EXPECT_EQ(std::tuple(png->width, png->height), std::tuple(3u, 1u));
  EXPECT_EQ(png->rgba, rgba);

  const auto bmp = decode_image(saved({1, 2, 3, 4, 5, 6}, 3, "bmp"));
  ASSERT_TRUE(bmp.has_value()) << bmp.error().text;
  EXPECT_EQ(bmp->rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(PixbufImages, WhatIsNoImageOrIsCutShortFailsWithTheLoadersReason) {
  auto png = saved({1, 2, 3, 4}, 4, "png");
  png.resize(png.size() / 2);
  for (const auto& file :
       {std::vector<std::uint8_t>{'n', 'o', 't'}, std::vector<std::uint8_t>{}, png}) {
    const auto image = decode_image(file);
    ASSERT_FALSE(image.has_value()) << file.size();
    EXPECT_FALSE(image.error().text.empty());
  }
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
