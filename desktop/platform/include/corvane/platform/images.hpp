#pragma once
// Pictures as the program hands them around: straight (not premultiplied)
// RGBA, 8 bits a channel, rows top to bottom without padding.
//
// An `ImageDecoder` turns the bytes of an image file (PNG, JPEG, ICO, ...)
// into one; it fails with a sentence saying why. Any thread.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "corvane/error.hpp"

namespace corvane::platform {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

using ImageDecoder = std::function<Result<Image>(std::span<const std::uint8_t> file)>;

}  // namespace corvane::platform
