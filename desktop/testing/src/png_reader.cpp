/*
 * Decodes a PNG held in memory with libpng and then walks the raw file again to list its chunk
 * types. Header fields and pixel rows come from libpng, while the chunk list is read directly from
 * the bytes. libpng reports errors by a long jump back into decode(), which turns them into a
 * false result with the message kept in Source.
 */
#include "corvane/testing/png_reader.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string_view>

#include "corvane/base64.hpp"

namespace corvane::testing {
namespace {

struct Source {
  std::span<const std::uint8_t> file;
  std::size_t offset = 0;
  // The starting text serves failures that happen without on_error() running, such as an info
  // structure that cannot be allocated.
  char reason[160] = "PNG decoder failed";
};

// libpng requires that this does not return. The message is copied first, cut to 159 characters if
// longer, and the jump then lands at setjmp in decode().
void on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(source->reason, sizeof source->reason, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // `offset` never passes the file size, so comparing with the remainder cannot wrap around as
  // adding `length` to the offset could.
  if (length > source->file.size() - source->offset) png_error(png, "PNG file ends early");
  std::copy_n(source->file.data() + source->offset, length, data);
  source->offset += length;
}

// The decoded header and rows; `out.pixels` is sized before the rows are read.
bool decode(Source& source, DecodedPng& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Later libpng errors resume here with a nonzero value, so this one branch frees both structures
  // for them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, on_read);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // No conversions are requested, so rows keep the file's own format: 100 pixels of 8-bit RGB take
  // 300 bytes, and 10 pixels of 1-bit grey take 2.
  const std::size_t stride = png_get_rowbytes(png, info);
  out.pixels.resize(stride * out.height);
  for (std::uint32_t row = 0; row < out.height; ++row)
    png_read_row(png, out.pixels.data() + row * stride, nullptr);
  // Reads on to the end of the image, so faults after the pixel data are reported too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

std::uint32_t big_endian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

Result<DecodedPng> read_png(std::span<const std::uint8_t> file) {
  DecodedPng out;
  Source source{file};
  if (!decode(source, out)) return corvane::fail(source.reason);
  // length, type, data, CRC after the eight signature bytes
  for (std::size_t at = 8; at < file.size();) {
    // A chunk takes at least 12 bytes: four each for length, type and CRC.
    if (file.size() - at < 12) return corvane::fail("PNG chunk list ends inside a chunk");
    const std::size_t length = big_endian(file.data() + at);
    // The check above keeps this subtraction from going below zero.
    if (length > file.size() - at - 12) return corvane::fail("PNG chunk runs past the file");
    out.chunks.emplace_back(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    // The header chunk at 8 has 13 data bytes, so the next one starts at 8 + 12 + 13 = 33.
    at += 12 + length;
  }
  return out;
}

Result<DecodedPng> read_png_data_url(const std::string& url) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  // The match is exact, so another media type or an added parameter is refused.
  if (!url.starts_with(prefix)) return corvane::fail("not a PNG data URL");
  const auto file = base64::decode_strict(std::string_view(url).substr(prefix.size()));
  if (!file) return corvane::fail("the data URL's base64 is not canonical");
  return read_png(*file);
}

}  // namespace corvane::testing
