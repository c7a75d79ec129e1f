/*
 * Runs the commissioning bus loop at a fixed period. run loads the calibration, retries the bus
 * until torque is confirmed off and the IMU reports the expected identity, then cycles until
 * shutdown. A good cycle reads joints and IMU, executes at most one queued command and advances
 * the movement; a failed one cuts torque for an active movement, runs queued relaxes and refuses
 * the other queued commands. Results go to SharedState, where request handlers read them. On stop,
 * torque is cut and queued requests are answered.
 */
#include "gaitd/commissioning/commissioning_service.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "gaitd/commissioning/bus_command_execution.hpp"
#include "gaitd/commissioning/bus_movement.hpp"
#include "gaitd/seam/calibration_report.hpp"
#include "gaitd/seam/device_communication.hpp"
#include "gaitd/seam/native_bus_report.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/feetech/feetech.hpp"
#include "zorl_control/body/feetech/feetech_bus.hpp"
#include "zorl_control/body/feetech/feetech_calibration_file.hpp"
#include "zorl_control/body/ft6_imu.hpp"

namespace gaitd::commissioning {

namespace {

namespace feetech = zorl_control::feetech;
using feetech::FeetechCalibration;
using feetech::FeetechPort;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Successful cycles publish at this pace; a failed cycle publishes at once.
constexpr zorl::Duration kReportEvery = milliseconds(100);
constexpr zorl::Duration kRetryEvery = seconds(1);
constexpr zorl::Duration kRateWindow = seconds(1);
// The Sync Read's time plus the block's age may not pass this.
constexpr std::uint64_t kImuBudgetUs = 50'000;
// The first reading of a sequence number counts 0 repeats, so the fourth reading in a row of the
// same number reaches 3 and fails.
constexpr std::uint64_t kImuRepeatLimit = 3;
constexpr std::uint32_t kSensorsLiveAfter = 24;
// on_failure recognises IMU errors by the "IMU200" prefix, so this text and the one built in
// check_imu must keep it.
constexpr const char* kImuStale = "IMU200 data stale or not ready";

const char* const kStartingDetail = "标定模式：读取已有标定，关闭并确认扭矩，初始化 IMU";
const char* const kNoModelDetail = "标定模式不加载策略模型";
const char* const kFirstFeedbackDetail = "标定采集第一份有效反馈已读取";
const char* const kFirstCycleDetail = "标定采集首个周期完成；运动策略关闭";

json::Value status_value(std::string_view phase, const std::string& error) {
  return json::Object{
      {"build", BUILD_ID}, {"error", error}, {"mode", "commissioning"}, {"phase", phase}};
}

std::uint64_t micros(zorl::Duration d) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// The file, the uncalibrated calibration when there is none, or the text of
// why it cannot be used.
zorl::Result<FeetechCalibration> load_calibration(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link to nowhere goes on to the reader instead of
  // silently yielding the uncalibrated default. The error_code overload reports lookup problems
  // without throwing.
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::not_found) {
    const std::span<const std::uint8_t, zorl_control::io::JOINT_COUNT> defaults(
        feetech_read_only::LOOP_SYNC_READ_IDS.data(), zorl_control::io::JOINT_COUNT);
    return FeetechCalibration::uncalibrated(defaults);
  }
  auto calibration = feetech::read_calibration_file(path);
  if (!calibration) return calibration;
  if (auto valid = calibration->validate(); !valid) {
    return zorl::fail("bus transaction failed: " + valid.error().text);
  }
  return calibration;
}

// Filter and sequence tracking belong together: reset_imu replaces them as a whole when the mount
// changes.
struct ImuState {
  zorl_control::ft6::ImuFilter filter;
  std::optional<std::uint8_t> previous_sequence;
  std::uint64_t consecutive_repeats = 0;
  std::optional<ImuSample> last;
};

// Owns the port, the readings and the movement. run_cycles may be called only after bring_up
// returned true, since the cycle methods dereference port_ unchecked. It keeps a reference to the
// inputs, which must outlive it.
class Service {
 public:
  Service(const ServiceInputs& in, FeetechCalibration calibration)
      : in_(in), shared_(in.shared), calibration_(std::move(calibration)) {
    // Holds the joints in calibration order; the IMU's id is added separately where it is needed.
    for (const auto& joint : calibration_.joints) ids_.push_back(joint.id);
    reset_imu();
  }

  // False when the daemon stopped before the bus came up.
  bool bring_up();
  void run_cycles();

 private:
  void reset_imu() {
    imu_ = ImuState{};
    imu_.filter.mount = calibration_.imu_mount_quat;
  }
  zorl::Result<FeetechPort> attempt_bus() const;
  std::optional<std::string> read_cycle();
  std::optional<std::string> check_imu(std::span<const std::uint8_t> block);
  void on_success(std::uint64_t cycle, bool report_due);
  void on_failure(std::uint64_t cycle, const std::string& error, bool first_after_success);
  void execute(BusCommandEntry entry);
  void bookkeeping(std::uint64_t cycle, bool failed, bool report_due,
                   const std::optional<std::string>& error, zorl::Instant started);
  NativeBusReport build_report(bool failed, const std::optional<std::string>& error) const;
  BusSample sample(std::uint64_t cycle) const;
  void orderly_stop();

  const ServiceInputs& in_;
  SharedState& shared_;
  FeetechCalibration calibration_;
  std::vector<std::uint8_t> ids_;
  std::optional<FeetechPort> port_;
  // Survives failed cycles. After a decode error partway through read_cycle, the joints before it
  // hold newer data than those after it.
  LatestStatus latest_;
  ImuState imu_;
  // While its pending text is set, the report calls the torque unknown and the bus counts as busy.
  TorqueOffState torque_off_;
  std::optional<Movement> movement_;
  std::uint64_t total_cycles_ = 0;
  std::uint64_t total_success_ = 0;
  std::uint64_t total_failures_ = 0;
  std::map<std::uint8_t, std::uint64_t> errors_by_id_;
  // Stays set after recovery, unlike last_cycle_error, which describes just the reported cycle.
  std::optional<CycleFailure> last_failure_;
  // Refreshed on successful cycles that are due for a report, so a failure report carries an older
  // sample.
  std::optional<BusSample> last_sample_;
  zorl::Instant next_report_;
  zorl::Instant window_start_;
  std::uint64_t window_cycles_ = 0;
  feetech_read_only::DeviceCommunication communication_;
};

zorl::Result<FeetechPort> Service::attempt_bus() const {
  auto port = feetech::open_port(in_.port_path, in_.port_clock);
  if (!port) return zorl::fail(port.error().text());
  // Comes before the identity check, since joints may still be enabled when the port opens.
  // run_cycles relies on this confirmed cut when it clears the pending torque-off.
  if (auto cut = cut_torque(*port, ids_); !cut) return zorl::fail(cut.error());
  auto identity = feetech::read_registers(*port, feetech::IMU_ID, 0, feetech::FT6_IDENTITY.size());
  if (!identity) return zorl::fail(identity.error().text());
  if (!std::ranges::equal(*identity, feetech::FT6_IDENTITY)) {
    return zorl::fail("IMU200 requires FT6 firmware (06 00 00 00 f2)");
  }
  return std::move(*port);
}

// Publishes the latest reason after a failed attempt, pauses for kRetryEvery and tries again;
// shutdown is the one way out without a bus.
bool Service::bring_up() {
  for (;;) {
    if (shared_.shutting_down.load()) return false;
    // A failed attempt's port is closed before the pause.
    auto port = attempt_bus();
    if (port) {
      port_.emplace(std::move(*port));
      return true;
    }
    const std::string& error = port.error().text;
    shared_.startup_failures.fetch_add(1);
    startup_status::publish(shared_, 2, "waiting", error);
    shared_.bus_report.emplace(status_value("waiting_for_bus", error));
    if (!control::wait_unless_stopped(shared_.shutting_down, in_.clock, in_.waiter, kRetryEvery)) {
      return false;
    }
  }
}

std::optional<std::string> Service::check_imu(std::span<const std::uint8_t> bytes) {
  auto block = feetech::decode_ft6_imu_block(bytes);
  if (!block) return "IMU200: " + block.error().text();
  // An empty previous_sequence equals no number, so the first block after a reset counts as fresh.
  if (imu_.previous_sequence == block->sequence) {
    shared_.imu_stale_total.fetch_add(1);
    ++imu_.consecutive_repeats;
  } else {
    imu_.consecutive_repeats = 0;
    imu_.previous_sequence = block->sequence;
  }
  shared_.imu_stale_consecutive.store(imu_.consecutive_repeats);

  const std::uint32_t accepted_before = imu_.filter.accepted;
  const zorl_control::io::ImuFrame frame = zorl_control::ft6::decode_imu_sample(
      imu_.filter, std::span<const std::uint8_t, zorl_control::ft6::PAYLOAD_BYTES>(block->payload));
  // The filter raises its accepted count for a sample it takes, so an unchanged count marks this
  // one as rejected.
  const bool valid = imu_.filter.accepted != accepted_before;
  imu_.last = ImuSample{.id = feetech::IMU_ID,
                        .sequence = block->sequence,
                        .ready = block->ready,
                        .valid = valid,
                        .gravity = frame.gravity,
                        .gyro_rad_s = frame.gyro,
                        .quaternion_wxyz = frame.quat,
                        .mount_verified = calibration_.imu_mount_verified};
  // A block without an age counts as 0 ms old. A read of 12,000 us plus an age of 40 ms makes
  // 52,000 us, which is over the 50,000 us budget.
  const std::uint64_t age_us = std::uint64_t{block->age_ms.value_or(0)} * 1000;
  if (!valid || !block->ready || port_->trace.elapsed_us + age_us > kImuBudgetUs ||
      imu_.consecutive_repeats >= kImuRepeatLimit) {
    return kImuStale;
  }
  // Reached by blocks that passed the checks above; an accepted count of 25 is the first that
  // turns the flag on. on_failure clears the flag but leaves the filter alone, so a single good
  // cycle can restore it.
  shared_.sensors_live.store(imu_.filter.accepted > kSensorsLiveAfter);
  return std::nullopt;
}

std::optional<std::string> Service::read_cycle() {
  auto replies = feetech::sync_read_status_with_imu(*port_, ids_);
  // Recorded before the result is checked, so failed reads enter the statistics too.
  feetech_read_only::record_sync_read_trace(communication_, port_->trace);
  if (!replies) return replies.error().text();
  for (std::uint8_t id : ids_) {
    auto status = feetech::decode_zo1910_block((*replies)[id]);
    if (!status) return status.error().text();
    latest_[id] = *status;
  }
  // The IMU comes last, so an IMU failure still leaves fresh joint readings in latest_.
  return check_imu((*replies)[feetech::IMU_ID]);
}

BusSample Service::sample(std::uint64_t cycle) const {
  BusSample out;
  out.cycle = cycle;
  out.at_us = micros(in_.clock.now() - shared_.started_at);
  for (const auto& joint : calibration_.joints) {
    const auto status = latest_.find(joint.id);
    if (status == latest_.end()) continue;
    const feetech::Zo1910Status& s = status->second;
    out.servos.push_back(ServoSample{.id = joint.id,
                                     .joint = joint.name,
                                     .position_raw = s.signed_position,
                                     .position_wire_raw = s.wire_position,
                                     .position_signed_raw = s.signed_position,
                                     .speed_raw = s.speed,
                                     .load_raw = s.load,
                                     .current_raw = s.current,
                                     .voltage_v = s.volts,
                                     .temperature_c = s.temperature,
                                     .moving = s.moving,
                                     .calibrated = joint.calibrated});
  }
  if (imu_.last) out.imu = *imu_.last;
  return out;
}

void Service::execute(BusCommandEntry entry) {
  // Copied before the command runs, because execute_command gets calibration_ through the context
  // and may change it.
  const auto mount = calibration_.imu_mount_quat;
  const CommandContext context{.port = *port_,
                               .latest = latest_,
                               .calibration = calibration_,
                               .calibration_path = in_.calibration_path,
                               .movement = movement_,
                               .configured_ids = ids_,
                               .torque_off = torque_off_,
                               .now = in_.clock.now()};
  if (execute_command(std::move(entry), context) == CalibrationChange::none) return;
  shared_.calibration_report.emplace(calibration_status(calibration_, in_.calibration_path));
  if (calibration_.imu_mount_quat != mount) {
    // Samples filtered under the old mount do not count for the new one, so the sensors are not
    // live again until enough new samples are accepted.
    reset_imu();
    shared_.sensors_live.store(false);
  }
}

void Service::on_success(std::uint64_t cycle, bool report_due) {
  ++total_success_;
  shared_.consecutive_errors.store(0);
  // Taken before the command runs, so the report shows the state this cycle read.
  if (report_due) last_sample_ = sample(cycle);
  // One command per cycle. It runs before advance_movement, so a movement it sets up takes its
  // first step in the same cycle.
  if (auto entry = shared_.bus_queue.take()) execute(std::move(*entry));
  advance_movement(*port_, ids_, latest_, movement_, torque_off_, in_.clock.now());
}

void Service::on_failure(std::uint64_t cycle, const std::string& error, bool first_after_success) {
  ++total_failures_;
  if (error.starts_with("IMU200")) ++errors_by_id_[feetech::IMU_ID];
  // Devices that did not answer are counted one by one, so a single failed cycle can raise several
  // counters.
  for (std::uint8_t id : port_->trace.missing_ids) ++errors_by_id_[id];
  last_failure_ = CycleFailure{cycle, error, port_->trace.missing_ids};
  shared_.sensors_live.store(false);
  shared_.consecutive_errors.fetch_add(1);
  // Without a complete reading the movement cannot be supervised, so it ends here and does not
  // resume later. The outcome of the cut is kept for the report.
  if (movement_) {
    auto cut = relax_all(*port_, ids_, movement_, error);
    torque_off_.pending = cut ? std::nullopt : std::optional<std::string>(cut.error().text);
  }
  // The later failures of a streak are not logged, so a dead bus does not fill the log.
  if (first_after_success) {
    zorl::log::warn(LOG_TARGET, "bus read failed", {{"cycle", cycle}, {"error", error}});
  }
  for (auto& entry : shared_.bus_queue.take_all()) {
    // A relax still runs on a failed cycle, and that includes a queued reboot or shutdown, which
    // travels as a Relax. The others get the read error as their answer.
    if (std::holds_alternative<rpc::BusCommand::Relax>(entry.command.command)) {
      execute(std::move(entry));
    } else {
      entry.reply.fail(error);
    }
  }
}

NativeBusReport Service::build_report(bool failed, const std::optional<std::string>& error) const {
  const bool power = shared_.bus_queue.power_pending();
  std::string phase = "ready";
  // The first match wins: a pending power operation hides a read error here, though
  // last_cycle_error still shows it.
  if (power) {
    phase = "power_pending";
  } else if (failed) {
    phase = "read_error";
  } else if (!torque_off_.confirmed()) {
    phase = "stop_unconfirmed";
  } else if (movement_) {
    phase = "moving";
  }
  // "off" stands when no torque-off is pending and no joint is switching or on. A switch that is
  // written but not yet read back is reported as unknown.
  std::string torque = "off";
  if (!torque_off_.confirmed()) {
    torque = "unknown";
  } else if (movement_ && movement_->torque == JointTorque::switching) {
    torque = "unknown";
  } else if (movement_ && movement_->torque == JointTorque::on) {
    torque = "single_joint_enabled";
  }
  std::optional<ActiveMotion> motion;
  if (movement_) {
    motion = ActiveMotion{movement_->active_id, movement_->target,
                          movement_->center ? "center" : "move", movement_->completed};
  }
  return NativeBusReport{
      .build = BUILD_ID,
      .port = in_.port_path,
      .mode = "commissioning",
      .phase = std::move(phase),
      .session = static_cast<std::uint32_t>(::getpid()),
      .target_hz = 1.0 / std::chrono::duration<double>(in_.period).count(),
      .achieved_hz = shared_.achieved_hz.load(),
      .total_cycles = total_cycles_,
      .total_success = total_success_,
      .total_communication_failures = total_failures_,
      .errors_by_id = errors_by_id_,
      .device_communication = communication_,
      .last_cycle_error = error,
      .last_failure = last_failure_,
      .last_sample = last_sample_,
      .calibrated =
          std::ranges::all_of(calibration_.joints, &feetech::JointCalibration::calibrated),
      .imu_mount_verified = calibration_.imu_mount_verified,
      .torque_state = std::move(torque),
      .torque_off_pending = torque_off_.pending,
      .power_pending = power,
      .motion = std::move(motion),
      .policy_motion_enabled = false,
      .updated_at_us = shared_.last_cycle_us.load(),
  };
}

void Service::bookkeeping(std::uint64_t cycle, bool failed, bool report_due,
                          const std::optional<std::string>& error, zorl::Instant started) {
  // An unconfirmed torque-off keeps the bus busy even when no movement is left.
  shared_.bus_busy.store(movement_.has_value() || !torque_off_.confirmed());
  shared_.cycles.store(cycle);
  // Holds in the cycle of the first success and in no later one, even when failed cycles came
  // before it.
  if (!failed && total_success_ == 1)
    startup_status::publish(shared_, 2, "success", kFirstFeedbackDetail);
  if (total_success_ == 0 && error) startup_status::publish(shared_, 2, "waiting", *error);
  if (cycle == 1) startup_status::publish(shared_, 4, "success", kFirstCycleDetail);

  const zorl::Instant now = in_.clock.now();
  // Stored, like the rate below, before build_report, which reads both back from shared state.
  shared_.last_cycle_us.store(micros(now - shared_.started_at));
  ++window_cycles_;
  // Failed cycles count towards the rate too: 51 cycles in 1.02 s give 50 Hz.
  if (now - window_start_ >= kRateWindow) {
    shared_.achieved_hz.store(window_cycles_ /
                              std::chrono::duration<double>(now - window_start_).count());
    window_cycles_ = 0;
    window_start_ = now;
  }
  if (failed || report_due) {
    shared_.native_report.emplace(build_report(failed, error));
    next_report_ = now + kReportEvery;
  }
  // An overlong cycle counts as one, however many periods it covered.
  if (now - started > in_.period) shared_.missed_cycles.fetch_add(1);
}

void Service::orderly_stop() {
  if (port_) {
    // No later cycle can retry the cut, so a failure is just logged. An active movement gets its
    // failure reply through this call.
    if (auto cut = relax_all(*port_, ids_, movement_, "service stopping"); !cut) {
      zorl::log::error(LOG_TARGET, "shutdown torque-off not confirmed",
                       {{"error", cut.error().text}});
    }
  }
}

void Service::run_cycles() {
  startup_status::publish(shared_, 3, "success", kNoModelDetail);
  shared_.startup_failures.store(0);
  // The start-up status gives way, so the live report is what busStatus answers.
  shared_.bus_report.reset();
  // Nothing is pending at this point, because bring_up succeeds only after a confirmed cut.
  torque_off_.pending.reset();
  communication_ = feetech_read_only::new_device_communication([this] {
    std::vector<std::uint8_t> all = ids_;
    all.push_back(feetech::IMU_ID);
    return all;
  }());
  const zorl::Instant first = in_.clock.now() + in_.period;
  control::TickSchedule schedule(first, in_.period);
  // Makes the very first cycle due for a report.
  next_report_ = first;
  window_start_ = in_.clock.now();
  bool last_failed = false;  // so the first cycle's failure is logged too

  for (;;) {
    in_.waiter.sleep_until(schedule.due());
    // Tested after the sleep and before the bus is touched, so no new read starts once a stop is
    // seen.
    if (shared_.shutting_down.load()) {
      orderly_stop();
      return;
    }
    const zorl::Instant started = in_.clock.now();
    const std::uint64_t cycle = ++total_cycles_;
    const bool report_due = started >= next_report_;
    const std::optional<std::string> error = read_cycle();
    if (error) {
      on_failure(cycle, *error, !last_failed);
    } else {
      on_success(cycle, report_due);
    }
    last_failed = error.has_value();
    bookkeeping(cycle, last_failed, report_due, error, started);
    schedule.advance(in_.clock.now());
  }
}

}  // namespace

void run(const ServiceInputs& in) {
  SharedState& shared = in.shared;
  shared.sensors_live.store(false);
  auto calibration = load_calibration(in.calibration_path);
  if (!calibration) {
    const std::string& error = calibration.error().text;
    zorl::log::error(LOG_TARGET, "calibration file cannot be used",
                     {{"path", in.calibration_path.string()}, {"error", error}});
    // commissioning_active stays unset on this path, so raw bus commands are refused while this
    // status is shown.
    shared.bus_report.emplace(status_value("configuration_error", error));
    shared.startup_failures.store(1);
    // The status stays readable until the daemon stops, instead of a restart
    // that would only find the same file.
    while (control::wait_unless_stopped(shared.shutting_down, in.clock, in.waiter, seconds(1))) {
    }
    return;
  }
  shared.calibration_report.emplace(calibration_status(*calibration, in.calibration_path));
  startup_status::publish(shared, 2, "starting", kStartingDetail);

  Service service(in, std::move(*calibration));
  // Set before bring_up, so commands sent while the bus is still being retried wait in the queue
  // for the first cycle or their own timeout.
  shared.commissioning_active.store(true);
  if (service.bring_up()) service.run_cycles();
  // The flag falls before the queue is drained, so a request that checks it afterwards is refused
  // at once instead of waiting for a loop that has ended.
  shared.commissioning_active.store(false);
  for (auto& entry : shared.bus_queue.take_all()) entry.reply.fail("service stopping");
  shared.bus_busy.store(false);
}

}  // namespace gaitd::commissioning
