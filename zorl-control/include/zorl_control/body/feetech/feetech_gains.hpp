#pragma once
// The ZO1910 RAM gains around a torque switch. Before torque goes on, every
// servo gets the deployment's temporary P (register 50, read back), D = 0
// (register 51) and a torque limit of 1000 (register 48); the acceleration
// (register 41) is read but never written. The servos' own P is kept and
// written back once torque is confirmed off.
//
// A restore that failed, or a temporary write that failed after the servos'
// P was kept, leaves the kept P pending: arming is refused until a relax
// restores it. Nothing here logs a failure; the callers report them.
//
// Owned by the bus and its thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "zorl_control/body/feetech/feetech.hpp"
#include "zorl_control/body/feetech/feetech_calibration.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"

namespace zorl_control::zo1910 {

// (servo ID, P byte)
struct PRow {
  std::uint8_t id = 0;
  std::uint8_t p = 0;

  bool operator==(const PRow&) const = default;
};

struct GainState {
  // The servos' own P, present from a temporary write until a good restore.
  std::optional<std::vector<PRow>> restore_snapshot;
  // Of the last arming; shared read-only with the snapshots taken since.
  std::shared_ptr<const RegistersBeforeArmList> registers_before_arm =
      std::make_shared<const RegistersBeforeArmList>();
  bool temporary_gains_applied = false;
};

// Puts the temporary gains in place for `temporary_p`; nothing to do when they
// already are.
io::BusResult<void> prepare_for_arming(GainState& gains, feetech::FeetechPort& port,
                                       const feetech::FeetechCalibration& calibration,
                                       std::uint8_t temporary_p);

// After torque is confirmed off: the gains are no longer temporary, and a kept
// P is written back and read back; it stays pending when that fails.
io::BusResult<void> restore_after_relax(GainState& gains, feetech::FeetechPort& port);

// Registers 21, 33, 50 and 41 of every joint, in calibration order; replaces
// the list in `gains`.
io::BusResult<std::shared_ptr<const RegistersBeforeArmList>> snapshot_registers(
    GainState& gains, feetech::FeetechPort& port, const feetech::FeetechCalibration& calibration);

// Register 50 of every row's servo must hold its P; else "ID {}: temporary P
// readback mismatch; torque-on refused".
io::BusResult<void> verify_temporary_p(feetech::FeetechPort& port, std::span<const PRow> rows);

}  // namespace zorl_control::zo1910
