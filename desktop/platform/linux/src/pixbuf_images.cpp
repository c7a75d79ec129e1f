#include "corvane/platform/linux/pixbuf_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <string>

namespace corvane::platform::linux_desktop {
namespace {

Error taken(GError* error) {
  Error failure{error ? error->message : "the image could not be read"};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> file) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error);
  // Closed in any case: a loader left open warns when it goes.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbuf* loaded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!loaded) {
    g_object_unref(loader);
    return std::unexpected(taken(error));
  }
  auto image = pixbuf_image(loaded);
  g_object_unref(loader);
  return image;
}

Result<Image> pixbuf_image(GdkPixbuf* loaded) {
  // Always four channels of 8 bits, whatever the file held.
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    if (pixbuf) g_object_unref(pixbuf);
    return corvane::fail("the image's pixels are not of a kind that can be read");
  }
  Image image;
  image.width = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
  image.height = std::uint32_t(gdk_pixbuf_get_height(pixbuf));
  const std::size_t row = std::size_t(image.width) * 4;
  const auto stride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.resize(row * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace corvane::platform::linux_desktop
