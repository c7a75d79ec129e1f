#pragma once
// One frame of the raw telemetry stream: a u32 little-endian payload length,
// then the payload, whose first byte is the record kind and the rest the
// record body (compact JSON text for metadata, one raw value otherwise).
//
// A record is written into one buffer that begins with four bytes reserved
// for the length; framing fills them in, so the finished buffer is the frame
// and no byte is copied. It becomes `RawFrame::metadata` or `RawFrame::record`.
//
// A payload over 8,388,608 bytes is never sent: framing fails with
// "raw record exceeds bounded wire size" and the record is dropped.
//
// Pure functions; any thread.
#include <zorl/error.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace gaitd::raw_stream {

inline constexpr std::size_t kLengthBytes = 4;
inline constexpr std::size_t kMaxPayload = 8'388'608;

// The first payload byte. Kinds 0 and 3 are never produced.
enum class RecordKind : std::uint8_t {
  metadata = 1,
  channel = 2,
  health = 4,
};

// The reserved length bytes and the kind: the start of every record buffer,
// to which the body is appended.
std::string start_record(RecordKind kind);

// The frame made of a record begun by `start_record`, or the failure above;
// a failed record is released.
zorl::Result<std::string> frame_record(std::string record);

}  // namespace gaitd::raw_stream
