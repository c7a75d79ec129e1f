#pragma once
// Reads back the PNG files the program writes, with the same packaged
// library: what its header says, the chunks in file order and the pixels.
// Pure; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::testing {

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int colour_type = -1;  // 2 truecolour, 6 truecolour with alpha
  int bit_depth = 0;
  bool interlaced = false;
  std::vector<std::string> chunks;   // chunk types, e.g. "IHDR", "IDAT", "IEND"
  std::vector<std::uint8_t> pixels;  // rows top to bottom, as stored
};

// Fails with libpng's reason for anything it refuses (bad signature, CRC,
// truncated data) or with a text of its own for a broken chunk list.
Result<DecodedPng> read_png(std::span<const std::uint8_t> file);

// The PNG behind a "data:image/png;base64," URL; fails for any other text.
Result<DecodedPng> read_png_data_url(const std::string& url);

}  // namespace corvane::testing
