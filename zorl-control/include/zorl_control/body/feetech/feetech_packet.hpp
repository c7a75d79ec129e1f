#pragma once
// The Feetech wire format: instruction packets out, status packets in.
//
//   instruction: FF FF id len instruction params... checksum   (len = params + 2)
//   status:      FF FF id len error data...          checksum   (len = data + 2)
//   checksum:    bitwise NOT of the low byte of the sum from id to the last byte before it
//
// Pure functions and a parser value over buffers held in place, so building
// and parsing packets never touches the heap; no I/O, no shared state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zorl_control/body/bus_error.hpp"
#include "zorl_control/body/feetech/fixed_bytes.hpp"

namespace zorl_control::feetech {

inline constexpr std::uint8_t PING = 0x01;
inline constexpr std::uint8_t READ = 0x02;
inline constexpr std::uint8_t SYNC_READ = 0x82;
inline constexpr std::uint8_t SYNC_WRITE = 0x83;

inline constexpr std::uint8_t BROADCAST_ID = 254;
inline constexpr std::uint8_t MAX_DEVICE_ID = 253;
inline constexpr std::uint8_t IMU_ID = 200;
// What registers 0 to 4 of the IMU board read under its FT6 firmware.
inline constexpr std::uint8_t FT6_IDENTITY_REGISTER = 0;
inline constexpr std::array<std::uint8_t, 5> FT6_IDENTITY = {0x06, 0x00, 0x00, 0x00, 0xF2};
inline constexpr std::size_t MAX_PARAMS = 253;
// The longest packet either way: header, ID, LEN, instruction or error,
// 253 bytes, checksum.
inline constexpr std::size_t MAX_PACKET = MAX_PARAMS + 6;

using InstructionPacket = FixedBytes<MAX_PACKET>;

// The bytes of one instruction packet (params.size() + 6 long), or "Feetech
// invalid ID or packet length" for ID 255 or more than 253 parameter bytes.
io::BusResult<InstructionPacket> instruction_packet(std::uint8_t id, std::uint8_t instruction,
                                                    std::span<const std::uint8_t> params);

struct StatusPacket {
  std::uint8_t id = 0;
  std::uint8_t error = 0;
  FixedBytes<MAX_PARAMS> data;

  bool operator==(const StatusPacket&) const = default;
};

// Finds status packets in a byte stream, one byte at a time. Anything that is
// not a packet is dropped a byte at a time and counted, so scanning resumes at
// the very next byte after noise or a broken packet. With an expected LEN set,
// packets of any other size are treated as noise.
class StatusParser {
 public:
  explicit StatusParser(std::optional<std::uint8_t> expected_len = std::nullopt)
      : expected_len_(expected_len) {}

  // At most one packet per byte pushed; later bytes stay buffered.
  std::optional<StatusPacket> push(std::uint8_t byte);

  std::uint64_t bad_checksums() const { return bad_checksums_; }
  std::uint64_t discarded() const { return discarded_; }

 private:
  std::size_t buffered() const { return tail_ - head_; }
  std::uint8_t at(std::size_t i) const { return buffer_[head_ + i]; }
  void append(std::uint8_t byte);
  void drop_first();
  void remove(std::size_t count);

  // Never more than one packet waits here: a whole one is returned or
  // dropped as the byte that completes it arrives.
  std::array<std::uint8_t, 2 * MAX_PACKET> buffer_{};
  std::size_t head_ = 0;  // bytes before head_ are consumed
  std::size_t tail_ = 0;  // bytes from tail_ on are free
  std::optional<std::uint8_t> expected_len_;
  std::uint64_t bad_checksums_ = 0;
  std::uint64_t discarded_ = 0;
};

}  // namespace zorl_control::feetech
