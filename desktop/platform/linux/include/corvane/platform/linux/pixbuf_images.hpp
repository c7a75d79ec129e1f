#pragma once
// Image files read with GdkPixbuf's loaders (PNG, JPEG, ICO, BMP, GIF's
// first frame, whatever is installed). Needs no display; any thread.

#include "corvane/platform/images.hpp"

namespace corvane::platform::linux_desktop {

// Fails with the loader's own description of what is wrong with the file.
Result<Image> decode_image(std::span<const std::uint8_t> file);

}  // namespace corvane::platform::linux_desktop
