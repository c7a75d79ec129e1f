#pragma once
// The two 15-byte blocks a telemetry Sync Read returns from register 56: the
// status of a joint servo and the IMU board's sample. Pure decoders.
#include <cstdint>
#include <optional>
#include <span>

#include "zorl_control/body/bus_error.hpp"

namespace zorl_control::feetech {

inline constexpr std::size_t BLOCK_BYTES = 15;

struct Zo1910Status {
  std::int32_t signed_position = 0;
  std::uint16_t wire_position = 0;
  std::int32_t speed = 0;  // one count is 50 encoder steps per second
  std::int32_t load = 0;
  double volts = 0.0;
  std::uint8_t temperature = 0;
  std::uint8_t register_64 = 0;
  std::uint8_t status = 0;
  bool moving = false;
  std::int32_t current = 0;

  bool operator==(const Zo1910Status&) const = default;
};

struct Ft6ImuBlock {
  std::array<std::uint8_t, 12> payload{};
  std::uint8_t sequence = 0;
  std::uint8_t status = 0;
  bool ready = false;
  std::optional<std::uint16_t> age_ms;              // the board does not say
  std::optional<std::uint16_t> age_upper_bound_ms;  // 30 when ready

  bool operator==(const Ft6ImuBlock&) const = default;
};

io::BusResult<Zo1910Status> decode_zo1910_block(std::span<const std::uint8_t> bytes);
io::BusResult<Ft6ImuBlock> decode_ft6_imu_block(std::span<const std::uint8_t> bytes);

}  // namespace zorl_control::feetech
