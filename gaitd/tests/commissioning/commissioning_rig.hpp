#pragma once
// The emulated Feetech bus of a robot being commissioned: fifteen joint
// servos at the default IDs 20..24, 30..34, 10..14 and an IMU board whose
// samples carry a usable orientation.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gaitd/seam/shared_state_bus_queue.hpp"
#include "json/writer.hpp"
#include "testing/feetech_emulator.hpp"

namespace gaitd::commissioning::test {

inline constexpr std::uint8_t SYNC_WRITE = 0x83;

// What a requester has been told so far: "" while nothing came.
inline std::string told(const BusReplyReceiver& receiver) {
  const auto answer = receiver.answer();
  if (!answer) return "";
  return *answer ? json::to_string(**answer) : "error: " + answer->error().text;
}

inline constexpr std::array<std::uint8_t, 15> COMMISSIONING_IDS = {20, 21, 22, 23, 24, 30, 31, 32,
                                                                   33, 34, 10, 11, 12, 13, 14};

inline testing::FeetechEmulatorOptions commissioning_bus() {
  testing::FeetechEmulatorOptions options;
  options.servo_ids.assign(COMMISSIONING_IDS.begin(), COMMISSIONING_IDS.end());
  return options;
}

// An orientation of x 0.1 (half precision) in the payload, which the
// orientation filter takes.
inline void give_imu_orientation(testing::FeetechEmulator& emulator) {
  const std::array<std::uint8_t, 6> xyz = {0x66, 0x2E, 0x00, 0x00, 0x00, 0x00};
  emulator.set_registers(testing::FeetechEmulator::IMU_ID, 56 + 6, xyz);
}

}  // namespace gaitd::commissioning::test
