#pragma once
// The torque register of the ZO1910 servos on the wire: register 40, 1 on,
// 0 off. A Sync Write gets no reply, so every torque switch is confirmed by
// reading register 40 back.
//
// Used by the bus's torque switch and gain handling on the thread that owns
// the port.
#include <cstdint>
#include <span>
#include <string>

#include "zorl_control/body/feetech/feetech.hpp"

namespace zorl_control::feetech {

inline constexpr std::uint8_t TORQUE_REGISTER = 40;

io::BusResult<void> sync_write_torque(FeetechPort& port, std::span<const std::uint8_t> ids,
                                      bool on);

// Every servo must read back `on`. Fails with "torque readback at register 40:
// ..." (with the read's trace) when the read fails, or "ID {} torque state {}
// not confirmed" for the first servo that differs.
io::BusResult<void> confirm_torque_readback(FeetechPort& port, std::span<const std::uint8_t> ids,
                                            bool on);
// The same readback at bring-up: replies that came in damaged are asked again
// (feetech_repeat.hpp).
io::BusResult<void> confirm_torque_readback_repeating(FeetechPort& port,
                                                      std::span<const std::uint8_t> ids, bool on);

// The text of a failure to quote inside another: a `Bus` failure without its
// "bus transaction failed: " prefix, any other its whole text.
std::string failure_detail(const io::BusError& error);

}  // namespace zorl_control::feetech
