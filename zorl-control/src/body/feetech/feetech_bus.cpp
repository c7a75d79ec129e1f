/*
 * Turns telemetry Sync Reads of the IMU and fifteen joints into sensor frames, and keeps the state
 * needed to bridge joints that miss a reply. A cycle reads the bus, updates the read and miss
 * counters, checks the IMU, then builds each joint from its fresh block or its last good sample.
 * Feedback, velocities, rows and slow values are committed only after the last check that can
 * fail, while the counters also move on failed cycles. The status queries use this stored state
 * and the clock without touching the bus.
 */
#include "zorl_control/body/feetech/feetech_bus.hpp"

#include "zorl_control/body/feetech/feetech_repeat.hpp"
#include "zorl_control/body/feetech/read_session.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zorl_control::feetech {

namespace {

using io::bus_failure;
using io::BusResult;

constexpr std::uint8_t kBlockLength = BLOCK_BYTES;
constexpr zorl::Duration kCycleBudget = std::chrono::milliseconds(20);
constexpr zorl::Duration kAlignmentWindow = std::chrono::milliseconds(100);
constexpr double kRadPerSecondPerSpeedCount = 0.07669903939428206;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// How long a cycle, and its Sync Read, may take. A read that succeeded at or
// past its deadline is a partial one that ran to the deadline with every
// reply it got in before it; it may notice the deadline one poll slice late,
// and its IMU sample is no older for that.
zorl::Duration cycle_budget(const SyncReadTrace& trace) {
  return trace.deadline_exceeded ? kCycleBudget + POLL_SLICE : kCycleBudget;
}

template <class T>
void bump(T& counter) {
  // Stops at the type's maximum instead of wrapping to zero, so a long-running counter never looks
  // fresh again.
  if (counter < std::numeric_limits<T>::max()) ++counter;
}

// Does not look for duplicates among the joints; the Sync Read's own validation refuses those.
bool telemetry_ids_valid(std::span<const std::uint8_t> ids) {
  return ids.size() == io::JOINT_COUNT && std::ranges::find(ids, IMU_ID) == ids.end();
}

// Called with the fifteen joint IDs (`telemetry_ids_valid`).
std::array<std::uint8_t, io::JOINT_COUNT + 1> with_imu_first(
    std::span<const std::uint8_t> joint_ids) {
  std::array<std::uint8_t, io::JOINT_COUNT + 1> ids{IMU_ID};
  std::ranges::copy(joint_ids.first(io::JOINT_COUNT), ids.begin() + 1);
  return ids;
}

}  // namespace

// A missing joint coasts at its last velocity until it exceeds either limit, the miss count or the
// sample's age; from then on it holds with velocity zero. A joint that never reported is not
// holding, as there is no position to hold.
bool is_holding(const JointFeedback& feedback, std::uint32_t consecutive_misses,
                zorl::Instant now) {
  if (!feedback.at) return false;
  return consecutive_misses > COAST_MISSES || now - *feedback.at > COAST_AGE;
}

BusResult<SyncReadResult> sync_read_status_with_imu(FeetechPort& port,
                                                    std::span<const std::uint8_t> joint_ids) {
  if (!telemetry_ids_valid(joint_ids)) {
    return bus_failure("telemetry requires all 15 joints plus IMU 200");
  }
  const auto ids = with_imu_first(joint_ids);
  // Partial results are not accepted here: one silent device fails the whole read.
  return sync_read(port, TELEMETRY_REGISTER, kBlockLength, ids, false);
}

BusResult<FeetechBus> FeetechBus::create(FeetechPort port, FeetechCalibration calibration,
                                         TemporaryP temporary_p) {
  // Later code indexes fifteen joints without checking, which this validation makes possible.
  if (auto valid = calibration.validate(); !valid) return bus_failure(valid.error().text);
  return FeetechBus(std::move(port), std::move(calibration), std::move(temporary_p));
}

FeetechBus::FeetechBus(FeetechPort port, FeetechCalibration calibration, TemporaryP temporary_p)
    : port_(std::move(port)),
      calibration_(std::move(calibration)),
      session_(new_read_session()),
      temporary_p_(std::move(temporary_p)),
      metadata_(std::make_shared<const NativeBusMetadata>(native_bus_metadata(calibration_))) {
  imu_.filter.mount = calibration_.imu_mount_quat;
}

std::array<std::uint8_t, io::JOINT_COUNT> FeetechBus::joint_ids() const {
  std::array<std::uint8_t, io::JOINT_COUNT> ids{};
  for (std::size_t i = 0; i < ids.size() && i < calibration_.joints.size(); ++i) {
    ids[i] = calibration_.joints[i].id;
  }
  return ids;
}

// Works from last_trace_, which must be set from the port beforehand. A partial read that the
// caller accepts still gets an error text and counts as a failed read here.
void FeetechBus::count_read(const BusResult<void>& outcome) {
  const SyncReadTrace& trace = last_trace_;
  if (trace.address != TELEMETRY_REGISTER || trace.length != kBlockLength) return;
  bump(counters_.total_reads);
  const std::uint64_t read = counters_.total_reads;

  std::optional<std::string> text;
  if (!outcome) {
    text = outcome.error().text();
  } else if (trace.request_sent && trace.partial_received && !trace.missing_ids.empty()) {
    text = fmt::format("Feetech telemetry partial; missing IDs [{}]; per-joint recovery active",
                       fmt::join(trace.missing_ids, ", "));
  }
  // Also clears the previous error when this read went well.
  counters_.last_error = text;

  if (trace.complete_but_late) {
    bump(counters_.complete_but_late);
    if (!text) bump(counters_.accepted_complete_but_late);
    counters_.last_complete_but_late = CompleteButLate{read, trace.elapsed_us, !text};
  }
  if (!text) return;
  bump(counters_.failed_reads);
  // If the request never went out, every ID is still listed as missing, and counting them would
  // blame devices that were not asked.
  if (trace.request_sent) {
    for (std::uint8_t id : trace.missing_ids) {
      bump(counters_.missing_by_id[id]);
      counters_.last_missing_read_by_id[id] = read;
    }
  }
  counters_.last_failure = TelemetryFailure{read, *text, trace.missing_ids, trace.elapsed_us};
}

// Checks the sample before it reaches the filter. Status and age are parked in pending members,
// and read_cycle publishes them only if the rest of the cycle succeeds.
BusResult<io::ImuFrame> FeetechBus::take_imu(const SyncReadReplies& replies,
                                             const SyncReadTrace& trace) {
  if (!replies.contains(IMU_ID)) return bus_failure("Feetech Sync Read omitted IMU ID 200");
  auto block = decode_ft6_imu_block(replies.at(IMU_ID));
  if (!block) return std::unexpected(block.error());

  bool repeated = false;
  if (imu_.previous_sequence == block->sequence) {
    bump(imu_.stale_blocks);
    bump(imu_.consecutive_stale_blocks);
    // Two repeats of a sequence number are tolerated, the third is refused. Reading 7, 7, 7, 7
    // gives repeat counts 0, 1, 2, 3, so the fourth read fails.
    repeated = imu_.consecutive_stale_blocks > 2;
  } else {
    imu_.consecutive_stale_blocks = 0;
  }
  imu_.previous_sequence = block->sequence;
  const auto budget_us = std::chrono::duration_cast<std::chrono::microseconds>(cycle_budget(trace));
  // A ready block is taken to be at most 30 ms old, and the normal 20 ms read budget on top gives
  // the 50 ms named in the error.
  if (!block->ready || trace.elapsed_us > static_cast<std::uint64_t>(budget_us.count()) ||
      repeated) {
    return bus_failure("Feetech IMU not ready or stale (>50 ms / 3 repeated reads)");
  }
  pending_imu_status_ = block->status;
  pending_imu_age_ = block->age_upper_bound_ms;
  return ft6::decode_imu_sample(imu_.filter, block->payload);
}

// Copies the result into replies_, so that read_cycle can handle both kinds of read alike.
BusResult<void> FeetechBus::read_repeating(std::span<const std::uint8_t> ids) {
  auto got = sync_read_repeating(port_, TELEMETRY_REGISTER, kBlockLength, ids);
  replies_.start(kBlockLength, ids.size());
  if (!got) return std::unexpected(got.error());
  for (const auto& [id, data] : *got) replies_.store(id, data);
  return {};
}

BusResult<io::SensorFrame> FeetechBus::read_telemetry(bool accept_partial) {
  return read_cycle(accept_partial, false);
}

// Produces one frame, or an error that leaves the feedback of the last completed cycle in place.
// All samples of the cycle carry the time t0, taken before the request, so their age is never
// understated.
BusResult<io::SensorFrame> FeetechBus::read_cycle(bool accept_partial, bool repeat_damaged) {
  const zorl::Clock& clock = *port_.clock;
  const zorl::Instant t0 = clock.now();
  const auto ids = joint_ids();
  if (!telemetry_ids_valid(ids))
    return bus_failure("telemetry requires all 15 joints plus IMU 200");

  const auto asked = with_imu_first(ids);
  auto outcome = repeat_damaged ? read_repeating(asked)
                                : sync_read_into(port_, TELEMETRY_REGISTER, kBlockLength, asked,
                                                 accept_partial, replies_);
  // Copied at once, since the port's trace is overwritten by its next Sync Read.
  last_trace_ = port_.trace;
  count_read(outcome);
  // Runs before the outcome is checked, so failed reads also bring silent joints closer to
  // holding. The total counts only requests that were really sent, but the consecutive count rises
  // either way.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (std::ranges::find(last_trace_.missing_ids, ids[i]) == last_trace_.missing_ids.end()) {
      continue;
    }
    bump(counters_.consecutive_misses[i]);
    if (last_trace_.request_sent) bump(counters_.missing_totals[i]);
  }
  if (!outcome) return std::unexpected(outcome.error());
  const SyncReadReplies& replies = replies_;

  auto imu = take_imu(replies, last_trace_);
  if (!imu) return std::unexpected(imu.error());

  io::SensorFrame frame;
  frame.imu = *imu;
  std::array<Zo1910Status, io::JOINT_COUNT> raws{};
  std::array<bool, io::JOINT_COUNT> fresh{};
  io::Joints computed{};
  // Counts the replies that were used, to be compared with the number received.
  std::size_t heard = 1;  // the IMU
  // Filled in the rows of the cycle before last, which become the last
  // cycle's only when this one completes; their texts keep their room.
  std::vector<JointRow>& rows = rows_in_progress_;
  rows.resize(io::JOINT_COUNT);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const JointCalibration& joint = calibration_.joints[i];
    const JointFeedback& last = feedback_[i];
    const char* recovery = "fresh";
    if (replies.contains(ids[i])) {
      ++heard;
      auto status = decode_zo1910_block(replies.at(ids[i]));
      if (!status) return io::bus_failure(fmt::format("ID {} {}", ids[i], status.error().text()));
      raws[i] = *status;
      fresh[i] = true;
      computed[i] =
          joint.calibrated ? status->speed * kRadPerSecondPerSpeedCount * joint.direction : kNaN;
    } else {
      // With no earlier sample there is nothing to stand in for the joint, so the whole cycle
      // fails.
      if (!last.at) {
        return io::bus_failure(
            fmt::format("ID {} missing without a previous valid sample", ids[i]));
      }
      raws[i] = last.raw;
      // The miss count already includes this cycle.
      const bool holding = is_holding(last, counters_.consecutive_misses[i], t0);
      recovery = holding ? "holding" : "coasting";
      computed[i] = holding ? 0.0 : last.velocity;
    }
    frame.positions[i] = angle_from_raw(joint, raws[i].signed_position);
    // The current is a magnitude without direction. Without verified units it is NaN rather than a
    // plausible wrong number.
    frame.currents_ma[i] = calibration_.units_verified
                               ? calibration_.current_ma_per_count * std::abs(raws[i].current)
                               : kNaN;
    JointRow& row = rows[i];
    row.name = joint.name;
    row.id = ids[i];
    row.calibrated = joint.calibrated;
    row.raw = raws[i];
    row.angle = frame.positions[i];
    row.velocity = 0.0;
    row.current_ma = frame.currents_ma[i];
    row.fresh = fresh[i];
    row.missing_total = counters_.missing_totals[i];
    row.consecutive_misses = counters_.consecutive_misses[i];
    row.recovery = recovery;
  }
  if (heard != replies.size()) return bus_failure("unexpected Feetech Sync Read reply IDs");
  // Covers decoding as well as the read, because the IMU sample keeps aging meanwhile.
  if (clock.now() - t0 > cycle_budget(last_trace_)) {
    return bus_failure("Feetech telemetry cycle too slow; IMU sample now older than 50 ms");
  }

  // Fresh joints report the previous cycle's velocity so that every joint's
  // velocity belongs to the same moment.
  const bool align = alignment_time_ && t0 - *alignment_time_ <= kAlignmentWindow;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // If a fresh joint computes 1.0 and then 1.2 rad/s in successive cycles, the second frame
    // reports 1.0 and the third 1.2. After a gap of more than 100 ms the old value is too distant,
    // so the new one is used directly.
    frame.velocities[i] = fresh[i] && align ? alignment_velocities_[i] : computed[i];
    rows[i].velocity = frame.velocities[i];
  }
  alignment_time_ = t0;
  // Stores the computed velocities, not the reported ones; otherwise the same delayed value would
  // be passed on from cycle to cycle.
  alignment_velocities_ = computed;

  bool partial = false;
  io::SlowFrame slow;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (fresh[i]) {
      // Only fresh joints replace their feedback. A bridged joint keeps its old timestamp, so its
      // age goes on growing towards the holding limit.
      feedback_[i] = JointFeedback{frame.positions[i], frame.velocities[i], raws[i], t0};
      counters_.consecutive_misses[i] = 0;
      rows[i].consecutive_misses = 0;
    } else {
      partial = true;
    }
    last_signed_positions_[i] = raws[i].signed_position;
    // The mean over all joints, in which a bridged joint takes part with its last known voltage.
    slow.volts += raws[i].volts / io::JOINT_COUNT;
    slow.temps_c[i] = raws[i].temperature;
  }
  if (partial) bump(counters_.partial_samples);
  last_cycle_partial_ = partial;
  // Publishes the finished rows and takes the old ones back as the next cycle's workspace.
  joint_rows_.swap(rows);
  last_sample_time_ = t0;
  imu_.status = pending_imu_status_;
  imu_.age_upper_bound_ms = pending_imu_age_;
  last_slow_ = slow;
  imu_.tracked = true;
  return frame;
}

BusResult<io::SlowFrame> FeetechBus::read_slow() const {
  if (!last_slow_) return bus_failure("no completed Feetech Sync Read sample yet");
  return *last_slow_;
}

// Judged against the present time rather than the last cycle, so joints also turn stale when
// cycles stop coming. Each stale joint is listed with its last good angle.
io::StaleJoints FeetechBus::stale_joints() const {
  const zorl::Instant now = port_.clock->now();
  io::StaleJoints stale{};
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    if (is_holding(feedback_[i], counters_.consecutive_misses[i], now)) {
      stale[i] = feedback_[i].angle;
    }
  }
  return stale;
}

std::optional<io::BodyStatus> FeetechBus::status_flags() const {
  const zorl::Instant now = port_.clock->now();
  io::BodyStatus status;
  status.all_fresh = last_sample_time_.has_value();
  for (std::size_t i = 0; i < io::JOINT_COUNT; ++i) {
    const JointFeedback& joint = feedback_[i];
    // The times match exactly for a fresh joint, as both were set from the same t0. The miss count
    // catches a later failed cycle, which leaves both times unchanged.
    if (joint.at != last_sample_time_ || counters_.consecutive_misses[i] != 0) {
      status.all_fresh = false;
    }
    if (is_holding(joint, counters_.consecutive_misses[i], now)) status.joint_stale = true;
  }
  status.imu_mount_verified = calibration_.imu_mount_verified;
  status.imu_converged = imu_converged();
  status.torque = torque_;
  return status;
}

bool FeetechBus::imu_converged() const {
  // Needs a completed cycle and at least 25 accepted samples.
  return imu_.tracked && imu_.filter.accepted > 24;
}

io::ImuStaleCounts FeetechBus::imu_stale_counts() const {
  return {imu_.stale_blocks, imu_.consecutive_stale_blocks};
}

}  // namespace zorl_control::feetech
