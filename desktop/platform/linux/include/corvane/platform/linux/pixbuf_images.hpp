#pragma once
// Image files read with GdkPixbuf's loaders (PNG, JPEG, ICO, BMP, GIF's
// first frame, whatever is installed). Needs no display; any thread.

#include "corvane/platform/images.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace corvane::platform::linux_desktop {

// Fails with the loader's own description of what is wrong with the file.
Result<Image> decode_image(std::span<const std::uint8_t> file);

// The pixels of a picture already loaded, as straight RGBA; fails for
// samples of other than 8 bits.
Result<Image> pixbuf_image(GdkPixbuf* pixbuf);

}  // namespace corvane::platform::linux_desktop
