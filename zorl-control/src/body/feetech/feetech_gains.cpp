/*
 * Swaps the servos' gains for arming and puts P back after relaxing. GainState carries the
 * progress between calls: the registers seen before arming, whether the temporary gains are in
 * place, and the P values still owed to the servos. prepare_for_arming records the registers, then
 * either checks P under torque or writes it with torque off; restore_after_relax pays back what
 * was recorded. Failures return at once, and the state left behind decides what the next call may
 * do.
 */
#include "zorl_control/body/feetech/feetech_gains.hpp"

#include <fmt/format.h>

#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech_torque.hpp"

namespace zorl_control::zo1910 {

namespace {

using feetech::FeetechPort;
using feetech::SyncReadResult;
using io::bus_failure;
using io::BusResult;

constexpr std::uint8_t kEepromPdi = 21;
constexpr std::uint8_t kMode = 33;
constexpr std::uint8_t kMotionBlock = 41;  // acceleration, goal position, current, speed
// One acceleration byte and three two-byte words: 1 + 2 + 2 + 2 = 7.
constexpr std::uint8_t kMotionBlockLength = 7;
// D follows P directly, so a three-byte read from here has P at index 0 and D at index 1.
constexpr std::uint8_t kRamP = 50;
constexpr std::uint8_t kRamD = 51;
constexpr std::uint8_t kTorqueLimit = 48;
constexpr std::uint16_t kArmedTorqueLimit = 1000;
constexpr const char* kTarget = "zorl_control::zo1910";

std::vector<std::uint8_t> joint_ids(const feetech::FeetechCalibration& calibration) {
  std::vector<std::uint8_t> ids;
  for (const auto& joint : calibration.joints) ids.push_back(joint.id);
  return ids;
}

BusResult<SyncReadResult> read_block(FeetechPort& port, std::uint8_t start, std::uint8_t length,
                                     std::span<const std::uint8_t> ids) {
  return feetech::sync_read(port, start, length, ids, false);
}

// Low byte first: E8 03 gives 0x03E8, which is 1000. The caller makes sure that at + 1 is inside
// the block.
std::uint16_t u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

BusResult<void> write_p(FeetechPort& port, std::span<const PRow> rows) {
  std::vector<feetech::SyncWriteRow> writes;
  for (const PRow& row : rows) writes.push_back({row.id, {row.p}});
  return feetech::sync_write(port, kRamP, writes);
}

// Two separate writes, D first; if D fails, the limit is not sent. The limit of 1000 goes out as
// E8 03, low byte first.
BusResult<void> write_d_and_limit(FeetechPort& port, std::span<const std::uint8_t> ids) {
  std::vector<feetech::SyncWriteRow> d_rows;
  std::vector<feetech::SyncWriteRow> limit_rows;
  for (std::uint8_t id : ids) {
    d_rows.push_back({id, {0}});
    limit_rows.push_back({id,
                          {static_cast<std::uint8_t>(kArmedTorqueLimit & 0xFF),
                           static_cast<std::uint8_t>(kArmedTorqueLimit >> 8)}});
  }
  if (auto d = feetech::sync_write(port, kRamD, d_rows); !d) return d;
  return feetech::sync_write(port, kTorqueLimit, limit_rows);
}

// Off, on, or the failure of reading it back as on.
BusResult<bool> torque_now(FeetechPort& port, std::span<const std::uint8_t> ids) {
  // A failed check for off does not prove on, since a failed read ends here too. Only a second
  // readback that confirms on gives true.
  if (feetech::confirm_torque_readback(port, ids, false)) return false;
  if (auto on = feetech::confirm_torque_readback(port, ids, true); !on) {
    return std::unexpected(on.error());
  }
  return true;
}

}  // namespace

// All four blocks are read before the state changes, so a failed read leaves the earlier list in
// place. The list is shared as const and replaced whole; a holder of the previous pointer keeps an
// unchanged list.
BusResult<std::shared_ptr<const RegistersBeforeArmList>> snapshot_registers(
    GainState& gains, FeetechPort& port, const feetech::FeetechCalibration& calibration) {
  const auto ids = joint_ids(calibration);
  auto eeprom = read_block(port, kEepromPdi, 3, ids);
  if (!eeprom) return std::unexpected(eeprom.error());
  auto mode = read_block(port, kMode, 1, ids);
  if (!mode) return std::unexpected(mode.error());
  auto ram = read_block(port, kRamP, 3, ids);
  if (!ram) return std::unexpected(ram.error());
  auto motion = read_block(port, kMotionBlock, kMotionBlockLength, ids);
  if (!motion) return std::unexpected(motion.error());

  // The Sync Reads refuse replies of any other length, so every block is whole.
  RegistersBeforeArmList list;
  for (const auto& joint : calibration.joints) {
    const auto& eeprom_pdi = eeprom->at(joint.id);
    const auto& ram_pdi = ram->at(joint.id);
    // Offsets follow the motion block: acceleration at 0, current at 3, speed at 5. The goal
    // position at 1 and 2 is not kept.
    const auto& block = motion->at(joint.id);
    list.push_back(RegistersBeforeArm{.name = joint.name,
                                      .id = joint.id,
                                      .mode = mode->at(joint.id).front(),
                                      .eeprom_pdi = {eeprom_pdi[0], eeprom_pdi[1], eeprom_pdi[2]},
                                      .temporary_pdi = {ram_pdi[0], ram_pdi[1], ram_pdi[2]},
                                      .acceleration_raw = block[0],
                                      .goal_current_raw = u16(block, 3),
                                      .goal_speed_raw = u16(block, 5)});
  }
  gains.registers_before_arm = std::make_shared<const RegistersBeforeArmList>(std::move(list));
  return gains.registers_before_arm;
}

// Reads P from all rows in one request and reports the first mismatch in row order. Restoring uses
// it too, so the expected P may be the servo's own.
BusResult<void> verify_temporary_p(FeetechPort& port, std::span<const PRow> rows) {
  std::vector<std::uint8_t> ids;
  for (const PRow& row : rows) ids.push_back(row.id);
  auto back = read_block(port, kRamP, 1, ids);
  if (!back) return std::unexpected(back.error());
  for (const PRow& row : rows) {
    if (back->at(row.id).front() != row.p) {
      return bus_failure(
          fmt::format("ID {}: temporary P readback mismatch; torque-on refused", row.id));
    }
  }
  return {};
}

// Does nothing once the temporary gains are in place, so repeated arming causes no bus traffic.
// The flag is set only after the last write succeeds.
BusResult<void> prepare_for_arming(GainState& gains, FeetechPort& port,
                                   const feetech::FeetechCalibration& calibration,
                                   std::uint8_t temporary_p) {
  if (gains.temporary_gains_applied) return {};
  // A kept snapshot means P may still be the temporary value. Recording registers now would take
  // that value for the servo's own and lose the real one.
  if (gains.restore_snapshot) {
    return bus_failure("ZO1910 temporary gain restoration pending; relax first");
  }
  const auto ids = joint_ids(calibration);
  auto torque_on = torque_now(port, ids);
  if (!torque_on) return std::unexpected(torque_on.error());
  // Has to come before any write, or the list would show the values written here.
  auto registers = snapshot_registers(gains, port, calibration);
  if (!registers) return std::unexpected(registers.error());

  std::vector<PRow> temporary;
  for (const RegistersBeforeArm& servo : **registers) temporary.push_back({servo.id, temporary_p});

  if (*torque_on) {
    // Changing P under torque would jolt the servo: only check it.
    if (auto verified = verify_temporary_p(port, temporary); !verified) return verified;
    if (auto written = write_d_and_limit(port, ids); !written) return written;
    // No restore_snapshot is set on this path: P was not changed, so relaxing has nothing to put
    // back.
    gains.temporary_gains_applied = true;
    zorl::log::warn(kTarget,
                    "ZO1910 existing P verified; RAM D=0 and limit=1000 written; torque preserved");
    return {};
  }

  std::vector<PRow> own;
  for (const RegistersBeforeArm& servo : **registers) {
    own.push_back({servo.id, servo.temporary_pdi[0]});
  }
  // Stored before the first P write. If that write or its readback fails halfway, the own values
  // survive and restore_after_relax can still put them back.
  gains.restore_snapshot = std::move(own);
  if (auto written = write_p(port, temporary); !written) return written;
  if (auto verified = verify_temporary_p(port, temporary); !verified) return verified;
  if (auto written = write_d_and_limit(port, ids); !written) return written;
  gains.temporary_gains_applied = true;
  zorl::log::warn(kTarget,
                  "ZO1910 temporary P confirmed from model contract; RAM D=0 and limit=1000 "
                  "written; acceleration preserved");
  return {};
}

// Writes P without checking torque, so the caller must have torque off first. The snapshot is
// dropped only after the readback matches; until then prepare_for_arming refuses and this call can
// be repeated.
BusResult<void> restore_after_relax(GainState& gains, FeetechPort& port) {
  gains.temporary_gains_applied = false;
  if (!gains.restore_snapshot) return {};
  if (auto written = write_p(port, *gains.restore_snapshot); !written) return written;
  if (auto verified = verify_temporary_p(port, *gains.restore_snapshot); !verified) {
    return verified;
  }
  gains.restore_snapshot.reset();
  return {};
}

}  // namespace zorl_control::zo1910
