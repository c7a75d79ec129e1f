#pragma once
// The goal registers of the ZO1910 servos on the wire: 6-byte rows at
// register 42 (position in sign-magnitude, goal time 0, goal speed 0), the
// Sync Write that every control tick sends through `FeetechBus::write_targets`.
//
// Used by the bus's target write and by the torque-on that preloads the hold
// target, on the thread that owns the port.
#include <cstdint>
#include <span>
#include <utility>

#include "zorl_control/body/feetech/feetech.hpp"

namespace zorl_control::zo1910 {

// Bits 0..14 magnitude, bit 15 sign; refused with "ZO1910 native position
// outside signed 15-bit range" beyond ±32767.
io::BusResult<std::uint16_t> encode_signed_position(std::int32_t count);

}  // namespace zorl_control::zo1910

namespace zorl_control::feetech {

inline constexpr std::uint8_t GOAL_REGISTER = 42;
inline constexpr std::uint8_t GOAL_ROW_BYTES = 6;

// (ID, signed count) pairs as goal rows at register 42.
io::BusResult<void> sync_write_goal_positions(
    FeetechPort& port, std::span<const std::pair<std::uint8_t, std::int32_t>> goals);

}  // namespace zorl_control::feetech
