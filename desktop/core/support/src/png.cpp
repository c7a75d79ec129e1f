#include "corvane/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <limits>

namespace corvane::png {
namespace {

// What the encoder's callbacks reach: the growing file and, after a
// failure, libpng's reason (copied, since its text may not outlive the jump).
struct Sink {
  std::vector<std::uint8_t>* file = nullptr;
  char reason[160] = "PNG encoder failed";
};

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->reason, sizeof sink->reason, "%s", message ? message : "PNG encoder failed");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    sink->file->insert(sink->file->end(), data, data + length);
  } catch (...) {
    appended = false;
  }
  // Outside the handler: the jump must not leave an exception behind.
  if (!appended) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// libpng reports failures by longjmp out of this frame, so nothing here
// has a destructor to skip and nothing changed after setjmp is read again.
bool write_file(Sink& sink, png_uint_32 width, png_uint_32 height, int colour,
                const std::uint8_t* pixels, std::size_t stride, Compression compression) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (compression == Compression::fast) {
    // Drawn windows are mostly flat runs, which deflate finds without a
    // filter; trying all five filters per row cost more than the deflate.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  for (png_uint_32 row = 0; row < height; ++row) png_write_row(png, pixels + row * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, ColourType type,
                                         std::span<const std::uint8_t> pixels,
                                         Compression compression) {
  const std::size_t channels = type == ColourType::rgb ? 3 : 4;
  constexpr auto most = std::numeric_limits<std::size_t>::max();
  if (width != 0 && height != 0 &&
      (width > most / channels || static_cast<std::size_t>(height) > most / (width * channels)))
    return corvane::fail("PNG image too large");
  const std::size_t stride = width * channels;
  if (pixels.size() != stride * height)
    return corvane::fail("PNG pixel buffer does not match the image size");
  std::vector<std::uint8_t> file;
  Sink sink{&file};
  const int colour = type == ColourType::rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
  if (!write_file(sink, width, height, colour, pixels.data(), stride, compression))
    return corvane::fail(sink.reason);
  return file;
}

}  // namespace corvane::png
