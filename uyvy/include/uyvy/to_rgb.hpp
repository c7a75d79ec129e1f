#pragma once
// One raw camera frame in packed UYVY 4:2:2 (each pixel pair is the four
// bytes U, Y0, V, Y1; rows of 2 × width bytes, one after the other) turned
// into a small RGB picture for the terminal: turned clockwise by whole
// quarter turns, scaled down by nearest-pixel sampling so that its longer
// side fits a given number of pixels (never enlarged), and converted with
// fixed-point BT.601 studio-range arithmetic.
//
// Only the sampled pixels are read and converted, so the cost follows the
// output size. A row that the bytes do not hold stays black, and so does the
// unpaired last column of an odd width; nothing is read outside the frame.
//
// Pure; any thread; no allocation besides the one resize of `rgb`.
#include <cstdint>
#include <span>
#include <vector>

namespace uyvy {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Size&) const = default;
};

// The picture a frame of `width` × `height` becomes with its longer side
// fitted to `longest` pixels after `quarter_turns` (0..3) clockwise turns;
// each side at least 1.
Size output_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest,
                 std::uint32_t quarter_turns);

// Fills `rgb` (its contents replaced) with the picture, three bytes R, G, B
// per pixel, row by row, and returns its size.
Size to_rgb(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
            std::uint32_t longest, std::uint32_t quarter_turns, std::vector<std::uint8_t>& rgb);

}  // namespace uyvy
