/*
 * Walks the output picture pixel by pixel and maps each position back to a source pixel, so that
 * turning, scaling and colour conversion happen in one pass. `output_size` fixes the dimensions
 * first, and `to_rgb` uses them for the buffer and for the mapping. The buffer starts out black,
 * so a skipped pixel needs no write.
 */
#include <uyvy/to_rgb.hpp>

#include <algorithm>
#include <cmath>

namespace uyvy {

namespace {

std::uint32_t scaled_side(float k, std::uint32_t side) {
  const long rounded = std::lround(k * static_cast<float>(side));  // halves away from zero
  return rounded < 1 ? 1u : static_cast<std::uint32_t>(rounded);
}

std::uint8_t clamped(std::int32_t value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

Size output_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest,
                 std::uint32_t quarter_turns) {
  const bool sideways = quarter_turns % 2 == 1;
  const std::uint32_t ew = sideways ? height : width;
  const std::uint32_t eh = sideways ? width : height;
  // The 1 in the maximum avoids dividing by zero for an empty frame, and the cap at 1 prevents
  // enlarging. 640 × 480 fitted to 28 gives k = 0.04375, so 28 × 21.
  const float k = std::min(
      static_cast<float>(longest) / static_cast<float>(std::max({width, height, 1u})), 1.0f);
  return {scaled_side(k, ew), scaled_side(k, eh)};
}

Size to_rgb(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
            std::uint32_t longest, std::uint32_t quarter_turns, std::vector<std::uint8_t>& rgb) {
  const Size out = output_size(width, height, longest, quarter_turns);
  const bool sideways = quarter_turns % 2 == 1;
  const std::uint64_t ew = sideways ? height : width;
  const std::uint64_t eh = sideways ? width : height;
  const std::uint64_t stride = 2ull * width;
  rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  auto from_end = [](std::uint64_t last, std::uint64_t n) { return n > last ? 0 : last - n; };
  for (std::uint64_t i = 0; i < out.height; ++i) {
    // Rounds down, so the last index stays inside the side: row 20 of 21 over 480 samples 457.
    const std::uint64_t a = i * eh / out.height;
    for (std::uint64_t j = 0; j < out.width; ++j) {
      const std::uint64_t b = j * ew / out.width;
      std::uint64_t x = b, y = a;
      switch (quarter_turns) {
        case 1:
          // A clockwise turn reads the left column upwards: in a 4 × 2 frame, output (0, 0) comes
          // from source (0, 1).
          x = a, y = from_end(height - 1ull, b);
          break;
        case 2:
          x = from_end(width - 1ull, b), y = from_end(height - 1ull, a);
          break;
        case 3:
          x = from_end(width - 1ull, a), y = b;
          break;
        default:
          break;
      }
      if ((y + 1) * stride > frame.size()) continue;  // a row the bytes lack stays black
      // The last pixel of an odd width has no pair: black too, never a read past the row.
      if (4 * (x / 2) + 3 >= stride) continue;
      const std::uint64_t row = y * stride;
      const std::int32_t luma = frame[row + 2 * x + 1];
      const std::int32_t u = frame[row + 4 * (x / 2)] - 128;
      const std::int32_t v = frame[row + 4 * (x / 2) + 2] - 128;
      // 298 × (Y − 16) + 128: the rounding term folded in.
      const std::int32_t c = 298 * luma - 4640;
      std::uint8_t* pixel = &rgb[static_cast<std::size_t>((i * out.width + j) * 3)];
      // The shift divides by 256. Y 81 with V 240 gives 19498 + 409 × 112 = 65306, so 255; results
      // outside the byte range are limited.
      pixel[0] = clamped((c + 409 * v) >> 8);
      pixel[1] = clamped((c - 100 * u - 208 * v) >> 8);
      pixel[2] = clamped((c + 516 * u) >> 8);
    }
  }
  return out;
}

}  // namespace uyvy
