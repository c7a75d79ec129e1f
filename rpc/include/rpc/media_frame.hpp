#pragma once
// The header of one camera snapshot from the media daemon: the `result` of
// the header line that comes before the raw UYVY picture. All six members are
// required; written back in this order (record_text.hpp).
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>

#include <cstdint>
#include <string>
#include <tuple>

namespace rpc {

// The largest picture taken: 16 MiB, a 4,096 × 2,048 frame.
inline constexpr std::uint64_t kMaxPictureBytes = 16u * 1024 * 1024;

struct MediaFrameHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string format;
  std::uint64_t bytes = 0;
  unsigned __int128 captured_at_unix_us = 0;  // from a JSON integer of at most 64 bits
  std::uint32_t rotate = 0;                   // degrees: 0, 90, 180 or 270

  // "UYVY", non-zero size with an even width, a right angle, at most
  // `kMaxPictureBytes`, and exactly two bytes per pixel.
  bool is_valid_uyvy() const;

  RPC_REPLY_RECORD(MediaFrameHeader, kOpen);
  static constexpr auto members() {
    return std::tuple{
        field("width", &MediaFrameHeader::width, Missing::refused),
        field("height", &MediaFrameHeader::height, Missing::refused),
        field("format", &MediaFrameHeader::format, Missing::refused),
        field("bytes", &MediaFrameHeader::bytes, Missing::refused),
        field("captured_at_unix_us", &MediaFrameHeader::captured_at_unix_us, Missing::refused),
        field("rotate", &MediaFrameHeader::rotate, Missing::refused)};
  }
};

}  // namespace rpc
