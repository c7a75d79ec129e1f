#pragma once
// The torque and goal registers of the ZO1910 servos on the wire: torque at
// register 40 (1 on, 0 off), goals as 6-byte rows at register 42 (position in
// sign-magnitude, goal time 0, goal speed 0). A Sync Write gets no reply, so
// every torque switch is confirmed by reading register 40 back.
//
// Used by the bus's torque switch and gain handling on the thread that owns
// the port.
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

inline constexpr std::uint8_t TORQUE_REGISTER = 40;
inline constexpr std::uint8_t GOAL_REGISTER = 42;
inline constexpr std::uint8_t GOAL_ROW_BYTES = 6;

io::BusResult<void> sync_write_torque(FeetechPort& port, std::span<const std::uint8_t> ids,
                                      bool on);

// Every servo must read back `on`. Fails with "torque readback at register 40:
// ..." (with the read's trace) when the read fails, or "ID {} torque state {}
// not confirmed" for the first servo that differs.
io::BusResult<void> confirm_torque_readback(FeetechPort& port, std::span<const std::uint8_t> ids,
                                            bool on);

// (ID, signed count) pairs as goal rows at register 42.
io::BusResult<void> sync_write_goal_positions(
    FeetechPort& port, std::span<const std::pair<std::uint8_t, std::int32_t>> goals);

// The text of a failure to quote inside another: a `Bus` failure without its
// "bus transaction failed: " prefix, any other its whole text.
std::string failure_detail(const io::BusError& error);

}  // namespace zorl_control::feetech
