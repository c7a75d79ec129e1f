/*
 * Builds one fixed snapshot whose values are chosen so that a test can tell which source a written
 * member came from. Calibration and readings share ids from 10 upwards but differ in names and
 * length, and the two cycle numbers differ as well. One joint lacks an angle and another lacks
 * calibration, which exercises the null and false cases.
 */
#pragma once
// A snapshot of the control loop on the native bus, as the raw stream and
// `robot.busStatus` see it: fifteen joints read, fourteen in the calibration.
#include <gaitd/seam/snapshot.hpp>

#include <memory>
#include <string>

namespace gaitd::test {

inline RobotSnapshot native_bus_snapshot() {
  namespace feetech = zorl_control::feetech;
  auto metadata = std::make_shared<feetech::NativeBusMetadata>();
  for (std::uint8_t i = 0; i < 14; ++i) {
    // Ids run from 10 to 23, and index 3, id 13, is the uncalibrated one.
    metadata->joints.push_back({"joint" + std::to_string(i), static_cast<std::uint8_t>(10 + i), i != 3});
  }
  feetech::FeetechSnapshot bus;
  for (std::uint8_t i = 0; i < 15; ++i) {
    auto& j = bus.joints[i];
    j.name = "reading" + std::to_string(i);
    j.id = static_cast<std::uint8_t>(10 + i);
    j.position_raw = 2048 - i;
    j.position_rad = 0.1 * i;
    j.read_recovery = "fresh";
  }
  bus.joints[2].position_rad.reset();
  bus.temporary_gains_applied = true;
  // Id 12 is index 2, the joint whose angle was just reset.
  bus.stale_joint_ids = {12};
  bus.metadata = metadata;
  bus.zo1910.registers_before_arm = std::make_shared<const zorl_control::zo1910::RegistersBeforeArmList>(
      zorl_control::zo1910::RegistersBeforeArmList{{.name = "joint0", .id = 10, .mode = 0,
                                                    .eeprom_pdi = {32, 0, 0},
                                                    .temporary_pdi = {16, 0, 0}}});

  RobotSnapshot snapshot;
  snapshot.published_cycle = 7;
  snapshot.loop.sample_word = "coasting";
  snapshot.loop.native_bus = std::move(bus);
  ControlStatus control;
  // Differs from the published cycle, 7, so a mix-up shows.
  control.cycle = 6;
  control.device_communication =
      feetech_read_only::new_device_communication(feetech_read_only::LOOP_SYNC_READ_IDS);
  snapshot.loop.control = control;
  snapshot.loop.port = "/dev/ttyS3";
  snapshot.loop.skill_getup = true;
  return snapshot;
}

}  // namespace gaitd::test
