#include "corvane/computer/capture.hpp"

#include <algorithm>
#include <cmath>

#include "corvane/base64.hpp"

namespace corvane::computer {

bool capturable(PictureSize window) {
  return window.width <= max_capture_side && window.height <= max_capture_side &&
         std::uint64_t{window.width} * window.height <= max_capture_pixels;
}

PictureSize scaled_size(PictureSize source, double factor) {
  const auto side = [&](std::uint32_t length) {
    const double scaled = std::round(length * factor);
    return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, 4'294'967'295.0));
  };
  return {side(source.width), side(source.height)};
}

PictureSize reduced_size(PictureSize window) {
  const double factor = std::min(
      {double{max_picture_width} / window.width, double{max_picture_height} / window.height, 1.0});
  return scaled_size(window, factor);
}

std::vector<std::uint8_t> sample_rgb(std::span<const std::uint8_t> bgrx, PictureSize source,
                                     PictureSize out) {
  std::vector<std::uint8_t> rgb(std::size_t{out.width} * out.height * 3);
  auto* to = rgb.data();
  for (std::uint64_t y = 0; y < out.height; ++y) {
    const std::uint64_t row = y * source.height / out.height;
    for (std::uint64_t x = 0; x < out.width; ++x) {
      const std::uint64_t column = x * source.width / out.width;
      const auto* from = bgrx.data() + (row * source.width + column) * 4;
      *to++ = from[2];
      *to++ = from[1];
      *to++ = from[0];
    }
  }
  return rgb;
}

namespace native {

bool is_blank_image(std::span<const std::uint8_t> bgrx) {
  for (std::size_t at = 0; at + 4 <= bgrx.size(); at += 4)
    if (bgrx[at] != 0 || bgrx[at + 1] != 0 || bgrx[at + 2] != 0) return false;
  return true;
}

Result<std::string> capture_png_data_url(std::uint32_t width, std::uint32_t height,
                                         png::ColourType type, std::span<const std::uint8_t> pixels,
                                         png::Compression compression) {
  const auto file = png::encode(width, height, type, pixels, compression);
  if (!file) return std::unexpected(file.error());
  return png_data_url_prefix + base64::encode(*file);
}

}  // namespace native
}  // namespace corvane::computer
