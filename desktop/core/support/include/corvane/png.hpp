#pragma once
// PNG files of 8-bit pixels, written in memory: bit depth 8, not
// interlaced, IHDR, IDAT and IEND only (no text, gamma or pixel size).
// Used for window pictures and application icons. Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::png {

enum class ColourType {
  rgb,   // three bytes a pixel: red, green, blue
  rgba,  // four bytes a pixel: red, green, blue, alpha
};

// How hard the encoder works: `small` is zlib's default level with the
// row filter chosen per row; `fast` is a low level without row filters,
// several times quicker and, on drawn windows, a few tenths larger.
enum class Compression { small, fast };

// The PNG file of `pixels`: rows top to bottom without gaps, pixels left to
// right. Fails (with the encoder's reason) for a width or height of 0, a
// buffer whose length is not width × height × bytes a pixel, or a failure
// inside the encoder.
Result<std::vector<std::uint8_t>> encode(std::uint32_t width, std::uint32_t height, ColourType type,
                                         std::span<const std::uint8_t> pixels,
                                         Compression compression = Compression::small);

}  // namespace corvane::png
