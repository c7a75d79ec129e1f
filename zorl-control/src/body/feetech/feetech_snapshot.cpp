// The snapshot of the native Feetech bus: a copy of its state, judged now.
#include "zorl_control/body/feetech/feetech_snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "zorl_control/body/feetech/feetech_bus.hpp"

namespace zorl_control::feetech {

namespace {

// Cuts off fractions, so 1999 microseconds give 1. A negative age becomes 0; cast to unsigned it
// would turn into a huge number.
std::uint64_t whole_ms(zorl::Duration age) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The bus rows mark a value they do not have with NaN; the snapshot shows it as an empty optional.
std::optional<double> unless_nan(double value) {
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// The IDs with a count, updated in place: a map whose IDs stay the same
// gets no new node.
void assign_nonzero(std::map<std::uint8_t, std::uint64_t>& entries,
                    const std::array<std::uint64_t, 256>& by_id) {
  // The counter is wider than the ID on purpose: a byte would wrap from 255 to 0 and the loop
  // would never end.
  for (std::size_t id = 0; id < by_id.size(); ++id) {
    const auto key = static_cast<std::uint8_t>(id);
    if (by_id[id] != 0) {
      entries.insert_or_assign(key, by_id[id]);
    } else if (!entries.empty()) {
      entries.erase(key);
    }
  }
}

}  // namespace

NativeBusMetadata native_bus_metadata(const FeetechCalibration& calibration) {
  NativeBusMetadata metadata;
  metadata.motion_enabled = calibration.motion_enabled;
  // A single uncalibrated joint makes this false; an empty list gives true.
  metadata.calibration_complete = std::ranges::all_of(
      calibration.joints, [](const JointCalibration& joint) { return joint.calibrated; });
  metadata.imu_mount_verified = calibration.imu_mount_verified;
  metadata.current_available = calibration.units_verified;
  for (const JointCalibration& joint : calibration.joints) {
    metadata.joints.push_back({joint.name, joint.id, joint.calibrated});
  }
  return metadata;
}

// Rows, feedback and the miss counters share one joint index, which is also the index in the
// result. Ages are measured against the caller's now, so all joints of one snapshot are judged at
// the same moment.
std::array<SnapshotJoint, io::JOINT_COUNT> FeetechBus::snapshot_joints(zorl::Instant now) const {
  std::array<SnapshotJoint, io::JOINT_COUNT> joints{};
  // Before the first sample there is nothing to judge, so the joints keep their default values.
  if (!last_sample_time_) return joints;
  for (std::size_t i = 0; i < joint_rows_.size() && i < joints.size(); ++i) {
    const JointRow& row = joint_rows_[i];
    const JointFeedback& feedback = feedback_[i];
    const std::uint32_t misses = counters_.consecutive_misses[i];
    // A joint that has never answered gets age zero, so only its misses can turn it to holding.
    const zorl::Duration age = feedback.at ? now - *feedback.at : zorl::Duration::zero();
    // last_sample_time_ is set here, so an empty feedback time never equals it and such a joint
    // cannot count as fresh.
    const bool in_last_sample = misses == 0 && feedback.at == last_sample_time_;
    const char* recovery = "holding";
    // Both limits are inclusive: a joint with exactly COAST_MISSES misses still coasts, and one
    // more makes it holding. Too great an age does the same without any miss.
    if (misses <= COAST_MISSES && age <= COAST_AGE)
      recovery = in_last_sample ? "fresh" : "coasting";

    SnapshotJoint& joint = joints[i];
    joint.name = row.name;
    joint.calibrated = row.calibrated;
    joint.id = row.id;
    joint.position_raw = row.raw.signed_position;
    joint.position_wire_raw = row.raw.wire_position;
    joint.position_signed_raw = row.raw.signed_position;
    joint.speed_raw = row.raw.speed;
    joint.load_raw = row.raw.load;
    joint.current_raw = row.raw.current;
    joint.volts = row.raw.volts;
    joint.temperature_c = row.raw.temperature;
    joint.position_rad = unless_nan(row.angle);
    joint.velocity_rad_s = unless_nan(row.velocity);
    joint.current_ma = unless_nan(row.current_ma);
    // Age plays no part here. If sampling stops, a joint of the last sample stays fresh in this
    // field while read_recovery turns to holding after COAST_AGE; sample_age_ms shows the
    // difference.
    joint.feedback_fresh = in_last_sample && misses <= COAST_MISSES;
    joint.sample_age_ms = whole_ms(age);
    joint.missing_total = counters_.missing_totals[i];
    joint.consecutive_missing = misses;
    joint.read_recovery = recovery;
  }
  return joints;
}

void FeetechBus::fill_telemetry_record(TelemetryRecord& out) const {
  out.session = session_;
  out.total_reads = counters_.total_reads;
  out.failed_reads = counters_.failed_reads;
  out.complete_but_late = counters_.complete_but_late;
  out.accepted_complete_but_late = counters_.accepted_complete_but_late;
  out.last_complete_but_late = counters_.last_complete_but_late;
  // These arrays are indexed by servo ID, unlike the per-joint counters, which use the joint
  // index.
  assign_nonzero(out.missing_by_id, counters_.missing_by_id);
  assign_nonzero(out.last_missing_read_by_id, counters_.last_missing_read_by_id);
  out.last_error = counters_.last_error;
  out.last_failure = counters_.last_failure;
}

std::optional<FeetechSnapshot> FeetechBus::feetech_snapshot() const {
  FeetechSnapshot snapshot;
  fill_feetech_snapshot(snapshot);
  return snapshot;
}

// Every member assigned, so a snapshot filled before keeps its capacity.
void FeetechBus::fill_feetech_snapshot(FeetechSnapshot& snapshot) const {
  // Read once, so the sample age and the joint ages refer to the same instant.
  const zorl::Instant now = port_.clock->now();
  snapshot.torque_enabled = torque_enabled_;
  snapshot.torque_state_confirmed = torque_;
  snapshot.gain_mode = GAIN_MODE;
  // The caller may pass a snapshot filled earlier; without the reset an old age would remain when
  // there is no sample.
  snapshot.sample_age_ms.reset();
  if (last_sample_time_) snapshot.sample_age_ms = whole_ms(now - *last_sample_time_);
  snapshot.imu_ready = imu_converged();
  snapshot.imu_sequence = imu_.previous_sequence;
  snapshot.imu_age_ms.reset();
  snapshot.imu_age_upper_bound_ms = imu_.age_upper_bound_ms;
  snapshot.imu_status = imu_.status;
  snapshot.command_clamps_total = command_clamps_total_;
  snapshot.partial_samples_total = counters_.partial_samples;
  snapshot.joints = snapshot_joints(now);
  snapshot.stale_joint_ids.clear();
  snapshot.held_joint_ids.clear();
  snapshot.all_joints_fresh = false;
  // Without a sample the joints are only defaults, and their IDs must not be listed. Both lists
  // then stay empty and all_joints_fresh stays false, so empty lists alone do not mean fresh
  // feedback.
  if (last_sample_time_) {
    for (const SnapshotJoint& joint : snapshot.joints) {
      if (!joint.feedback_fresh) snapshot.stale_joint_ids.push_back(joint.id);
      // A coasting joint is listed as stale but not as held.
      if (joint.read_recovery == "holding") snapshot.held_joint_ids.push_back(joint.id);
    }
    snapshot.all_joints_fresh = snapshot.stale_joint_ids.empty();
  }
  snapshot.sync = last_trace_;
  fill_telemetry_record(snapshot.telemetry);
  snapshot.temporary_gains_applied = gains_.temporary_gains_applied;
  // True from the moment the servos' own P values are recorded until restore_after_relax has read
  // them back.
  snapshot.restore_pending = gains_.restore_snapshot.has_value();
  // The profile's texts are fixed; only the registers come from the bus.
  snapshot.zo1910.registers_before_arm = gains_.registers_before_arm;
  snapshot.metadata = metadata_;
}

}  // namespace zorl_control::feetech
