#include <gaitd/telemetry/raw_frame.hpp>

#include <bit>
#include <cstring>

namespace gaitd::raw_stream {

std::string start_record(RecordKind kind) {
  std::string record(kLengthBytes, '\0');
  record.push_back(static_cast<char>(kind));
  return record;
}

zorl::Result<std::string> frame_record(std::string record) {
  // A buffer without its reserved bytes has no room for a length either.
  if (record.size() < kLengthBytes || record.size() - kLengthBytes > kMaxPayload) {
    return zorl::fail("raw record exceeds bounded wire size");
  }
  auto length = static_cast<std::uint32_t>(record.size() - kLengthBytes);
  if constexpr (std::endian::native == std::endian::big) length = std::byteswap(length);
  std::memcpy(record.data(), &length, sizeof length);
  return record;
}

}  // namespace gaitd::raw_stream
