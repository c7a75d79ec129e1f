/*
 * Checks that a frame header describes a plausible UYVY picture, whose size is two bytes per
 * pixel: 640 by 480 needs exactly 614400 bytes.
 */
#include <rpc/media_frame.hpp>

namespace rpc {

bool MediaFrameHeader::is_valid_uyvy() const {
  if (format != "UYVY" || width == 0 || height == 0 || width % 2 != 0) return false;
  if (rotate != 0 && rotate != 90 && rotate != 180 && rotate != 270) return false;
  if (bytes > kMaxPictureBytes) return false;
  // Two 32-bit factors cannot overflow 64 bits.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The bound keeps the doubling from wrapping around.
  return pixels < (std::uint64_t{1} << 63) && bytes == pixels * 2;
}

}  // namespace rpc
