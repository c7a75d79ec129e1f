#pragma once
// The Dynamixel Protocol 2.0 wire format.
//
//   FF FF FD 00 id len_lo len_hi instruction params... crc_lo crc_hi
//
// len counts the instruction, the (stuffed) parameters and the CRC. Wherever
// FF FF FD appears from the instruction on, an extra FD follows it on the wire
// so that no header can appear inside a packet. The CRC is CRC-16 with the
// polynomial 0x8005 (no reflection, initial value 0) over every byte before it.
// A status packet is an instruction packet with instruction 0x55 whose first
// parameter is the device's error byte.
//
// Pure functions and a parser value; no I/O, no shared state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorl_control::dynamixel {

inline constexpr std::uint8_t PING = 0x01;
inline constexpr std::uint8_t READ = 0x02;
inline constexpr std::uint8_t WRITE = 0x03;
inline constexpr std::uint8_t REBOOT = 0x08;
inline constexpr std::uint8_t STATUS = 0x55;
inline constexpr std::uint8_t SYNC_READ = 0x82;
inline constexpr std::uint8_t SYNC_WRITE = 0x83;
inline constexpr std::uint8_t FAST_SYNC_READ = 0x8A;

inline constexpr std::uint8_t BROADCAST_ID = 0xFE;

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// The bytes of one packet, stuffed and with its CRC.
std::vector<std::uint8_t> packet(std::uint8_t id, std::uint8_t instruction,
                                 std::span<const std::uint8_t> params);

struct Packet {
  std::uint8_t id = 0;
  std::uint8_t instruction = 0;
  std::vector<std::uint8_t> params;  // unstuffed

  bool operator==(const Packet&) const = default;
};

// Finds packets in a byte stream. Bytes that do not start a packet with a
// good CRC are dropped one at a time, so scanning resumes right after noise or
// a broken packet.
class PacketParser {
 public:
  std::optional<Packet> push(std::uint8_t byte);

  std::uint64_t bad_crcs() const { return bad_crcs_; }

 private:
  void drop_first();

  std::vector<std::uint8_t> buffer_;
  std::uint64_t bad_crcs_ = 0;
};

}  // namespace zorl_control::dynamixel
