/*
 * Decodes the 15-byte register blocks that servos and the IMU return to a telemetry Sync Read.
 * Both decoders check the size first, which the unchecked byte access relies on, and then pick
 * fields at fixed offsets.
 */
#include "zorl_control/body/feetech/feetech_blocks.hpp"

#include <algorithm>

namespace zorl_control::feetech {

namespace {

// Low byte first: 0x34, 0x12 gives 0x1234.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The servos' signed values: a magnitude with the sign in a bit of its own.
std::int32_t sign_magnitude(std::uint16_t word, int sign_bit) {
  // Bits above the sign bit are dropped. With sign bit 10, 0x0405 has magnitude 5 and the sign
  // set, giving -5.
  const std::int32_t magnitude = word & ((1 << sign_bit) - 1);
  return (word >> sign_bit) & 1 ? -magnitude : magnitude;
}

}  // namespace

io::BusResult<Zo1910Status> decode_zo1910_block(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != BLOCK_BYTES) {
    return std::unexpected(
        io::BusError::short_read("ZO1910 Sync Read block", BLOCK_BYTES, bytes.size()));
  }
  // Load carries its sign in bit 10, the other signed words in bit 15. Voltage comes in tenths:
  // 120 means 12.0 V.
  return Zo1910Status{.signed_position = sign_magnitude(u16(bytes, 0), 15),
                      .wire_position = u16(bytes, 0),
                      .speed = sign_magnitude(u16(bytes, 2), 15),
                      .load = sign_magnitude(u16(bytes, 4), 10),
                      .volts = bytes[6] * 0.1,
                      .temperature = bytes[7],
                      .register_64 = bytes[8],
                      .status = bytes[9],
                      .moving = bytes[10] != 0,
                      .current = sign_magnitude(u16(bytes, 13), 15)};
}

io::BusResult<Ft6ImuBlock> decode_ft6_imu_block(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != BLOCK_BYTES) {
    return std::unexpected(
        io::BusError::short_read("Feetech FT6 IMU 56/15", BLOCK_BYTES, bytes.size()));
  }
  const std::uint8_t status = bytes[13];
  if (status > 15 || bytes[14] != 0)
    return io::bus_failure("unsupported FT6 IMU status/reserved byte");
  Ft6ImuBlock block;
  std::copy_n(bytes.begin(), block.payload.size(), block.payload.begin());
  block.sequence = bytes[12];
  block.status = status;
  // Bit 3 does not affect readiness: status 8 is ready, 9 is not.
  block.ready = (status & 0x07) == 0;
  if (block.ready) block.age_upper_bound_ms = 30;
  return block;
}

}  // namespace zorl_control::feetech
