#include "gaitd/commissioning/read_only_reading.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>
#include <utility>

#include "gaitd/seam/device_communication.hpp"
#include "json/writer.hpp"
#include "zorl/log.hpp"
#include "zorl_control/body/io.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"

namespace gaitd::read_only_service {
namespace {

namespace feetech = zorl_control::feetech;
namespace fro = feetech_read_only;
using std::chrono::duration;
using std::chrono::microseconds;

// An IMU sample older than this, bound plus read, is not used.
constexpr std::uint64_t IMU_MAX_AGE_US = 50'000;
// The third repeat of a sequence in a row means the board has stopped.
constexpr std::uint64_t IMU_MAX_REPEATS = 3;
constexpr zorl::Duration SCHEDULER_LATE = std::chrono::milliseconds(2);
constexpr zorl::Duration RATE_WINDOW = std::chrono::seconds(1);
constexpr std::uint64_t REPORT_EVERY = 50;
constexpr std::uint64_t SUMMARY_EVERY = 250;
// Read failures are all logged up to here, then every hundredth.
constexpr std::uint64_t FAILURES_LOGGED = 10;
constexpr std::uint64_t FAILURES_THINNED = 100;

double ms(zorl::Duration span) {
  return duration<double, std::milli>(span).count();
}

json::Value servo_row(std::size_t joint, const feetech::Zo1910Status& status) {
  return json::Object{{"current_raw", status.current},
                      {"id", READ_ONLY_JOINT_IDS[joint]},
                      {"joint", zorl_control::io::JOINT_NAMES[joint]},
                      {"load_raw", status.load},
                      {"moving", status.moving},
                      {"position_raw", status.signed_position},
                      {"speed_raw", status.speed},
                      {"temperature_c", status.temperature},
                      {"voltage_v", status.volts}};
}

json::Value optional_value(const std::optional<std::uint16_t>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value imu_object(const feetech::Ft6ImuBlock& block, bool valid) {
  return json::Object{
      {"age_ms", nullptr},
      {"age_upper_bound_ms", optional_value(block.age_upper_bound_ms)},
      {"id", feetech::IMU_ID},
      {"payload_12_hex", zorl_control::deployment::hex_digest(block.payload)},
      {"ready", block.ready},
      {"sequence", block.sequence},
      {"sequence_bits", 8},
      {"status", block.status},
      {"valid", valid},
  };
}

json::Value uart_now(const ReadingSettings& settings) {
  return fro::serial_driver_stats(settings.port, settings.root).value_or(nullptr);
}

}  // namespace

json::Array read_only_ids() {
  return json::Array(READ_ONLY_IDS.begin(), READ_ONLY_IDS.end());
}

bool imu_sample_valid(const feetech::Ft6ImuBlock& block, std::uint64_t read_elapsed_us,
                      std::uint64_t consecutive_repeats) {
  if (!block.ready || !block.age_upper_bound_ms) return false;
  const std::uint64_t age_us = std::uint64_t{*block.age_upper_bound_ms} * 1000 + read_elapsed_us;
  return age_us <= IMU_MAX_AGE_US && consecutive_repeats < IMU_MAX_REPEATS;
}

Reading::Reading(ReadingSettings settings, json::Array torque_at_start, SharedState& shared,
                 const zorl::Clock& clock)
    : settings_(std::move(settings)),
      torque_at_start_(std::move(torque_at_start)),
      shared_(shared),
      clock_(clock),
      target_hz_(1.0 / duration<double>(settings_.period).count()),
      rate_started_(clock.now()) {
  start_window();
}

void Reading::cycle(zorl::Instant scheduled, const SyncReadCall& read) {
  const CycleStart start{clock_.now(), shared_.cycles.load() + 1};
  if (start.at - scheduled > SCHEDULER_LATE) ++window_.scheduler_late_over_2ms;
  if (previous_cycle_start_) window_.period_ms.push_back(ms(start.at - *previous_cycle_start_));
  previous_cycle_start_ = start.at;

  const SyncReadOutcome outcome = read();
  count_read(outcome.trace);

  std::optional<std::string> cycle_error;
  if (!outcome.replies) {
    ++total_communication_failures_;
    ++window_.communication_failures;
    shared_.consecutive_errors.fetch_add(1);
    shared_.sensors_live.store(false);
    for (std::uint8_t id : outcome.trace.missing_ids) ++window_.missing_by_id[id];
    cycle_error = outcome.replies.error().text();
  } else {
    ++total_success_;
    ++window_.success;
    shared_.consecutive_errors.store(0);
    if (take_sample(*outcome.replies, outcome.trace, start.number)) {
      ++total_imu_faults_;
      ++window_.imu_faults;
    }
  }
  if (cycle_error) record_failure(start.number, *cycle_error, outcome.trace);
  keep_time(start);

  const bool window_done = window_.cycles == WINDOW_CYCLES;
  if (window_done) {
    json::Object result = fro::counters_json(window_);
    result.insert_or_assign("ending_cycle", start.number);
    result.insert_or_assign("uart_start", uart_start_);
    result.insert_or_assign("uart_end", uart_now(settings_));
    last_3000_ = std::move(result);
    const std::string text = json::to_string(last_3000_);
    zorl::log::info(LOG_TARGET, "FT5_3000_RESULT", {{"report", text}});
  }
  if (start.number == 1 || start.number % REPORT_EVERY == 0 || cycle_error || window_done) {
    fro::publish_status(shared_, report(start.number, cycle_error));
  }
  if (start.number % SUMMARY_EVERY == 0) {
    const double hz = shared_.achieved_hz.load();
    zorl::log::info(LOG_TARGET, "native FT5 service",
                    {{"cycles", start.number},
                     {"success", total_success_},
                     {"failures", total_communication_failures_},
                     {"imu_faults", total_imu_faults_},
                     {"hz", hz}});
  }
  if (window_done) start_window();
}

void Reading::count_read(const feetech::SyncReadTrace& trace) {
  window_.read_ms.push_back(static_cast<double>(trace.elapsed_us) / 1000.0);
  window_.bad_checksums += trace.bad_checksums;
  window_.discarded_bytes += trace.discarded;
  ++window_.cycles;
  const auto period_us = std::chrono::duration_cast<microseconds>(settings_.period).count();
  if (trace.elapsed_us > static_cast<std::uint64_t>(period_us)) ++window_.read_over_period;
}

std::optional<std::string> Reading::take_sample(const feetech::SyncReadResult& replies,
                                                const feetech::SyncReadTrace& trace,
                                                std::uint64_t cycle) {
  std::optional<std::string> imu_error;
  json::Value imu = nullptr;
  const auto board = replies.find(feetech::IMU_ID);
  auto block = board == replies.end() ? feetech::decode_ft6_imu_block({})
                                      : feetech::decode_ft6_imu_block(board->second);
  if (!block) {
    imu_error = block.error().text();
    shared_.sensors_live.store(false);
  } else {
    if (previous_sequence_ && block->sequence == *previous_sequence_) {
      ++window_.imu_duplicates;
      ++consecutive_repeats_;
      shared_.imu_stale_total.fetch_add(1);
    } else {
      consecutive_repeats_ = 0;
      previous_sequence_ = block->sequence;
    }
    shared_.imu_stale_consecutive.store(consecutive_repeats_);
    const bool valid = imu_sample_valid(*block, trace.elapsed_us, consecutive_repeats_);
    shared_.sensors_live.store(valid);
    if (!valid) imu_error = IMU_STALE_TEXT;
    imu = imu_object(*block, valid);
  }

  json::Array servos;
  for (std::size_t joint = 0; joint < READ_ONLY_JOINT_IDS.size(); ++joint) {
    // A successful Sync Read has every ID's block at full length, all the
    // decoder checks.
    const auto reply = replies.find(READ_ONLY_JOINT_IDS[joint]);
    if (reply == replies.end()) continue;
    if (auto status = feetech::decode_zo1910_block(reply->second)) {
      servos.push_back(servo_row(joint, *status));
    }
  }
  last_sample_ = json::Object{{"at_us", us_since_start(clock_.now())},
                              {"cycle", cycle},
                              {"imu", std::move(imu)},
                              {"imu_error", optional_text(imu_error)},
                              {"servos", std::move(servos)}};
  return imu_error;
}

void Reading::record_failure(std::uint64_t cycle, const std::string& error,
                             const feetech::SyncReadTrace& trace) {
  last_failure_ = json::Object{{"cycle", cycle}, {"error", error}, {"trace", fro::to_value(trace)}};
  if (!window_.first_failure) window_.first_failure = last_failure_;
  const std::uint64_t failures = total_communication_failures_;
  if (failures <= FAILURES_LOGGED || failures % FAILURES_THINNED == 0) {
    const std::string missing = fmt::format("{}", trace.missing_ids);
    zorl::log::warn(LOG_TARGET, "native FT5 read failed",
                    {{"cycle", cycle},
                     {"error", error},
                     {"missing", missing},
                     {"checksum_errors", trace.bad_checksums},
                     {"read_us", trace.elapsed_us}});
  }
}

void Reading::keep_time(const CycleStart& start) {
  const zorl::Instant now = clock_.now();
  shared_.cycles.store(start.number);
  shared_.last_cycle_us.store(us_since_start(now));
  if (now - start.at > settings_.period) shared_.missed_cycles.fetch_add(1);
  ++rate_cycles_;
  if (now - rate_started_ >= RATE_WINDOW) {
    shared_.achieved_hz.store(static_cast<double>(rate_cycles_) /
                              duration<double>(now - rate_started_).count());
    rate_started_ = now;
    rate_cycles_ = 0;
  }
}

json::Object Reading::window_json() const {
  json::Object window = fro::counters_json(window_);
  window.insert_or_assign("uart_start", uart_start_);
  return window;
}

json::Value Reading::report(std::uint64_t cycle,
                            const std::optional<std::string>& cycle_error) const {
  return json::Object{
      {"achieved_hz", shared_.achieved_hz.load()},
      {"baud", READ_ONLY_BAUD},
      {"build", READ_ONLY_BUILD},
      {"calibrated", false},
      {"ids", read_only_ids()},
      {"last_3000", last_3000_},
      {"last_cycle_error", optional_text(cycle_error)},
      {"last_failure", last_failure_},
      {"last_sample", last_sample_},
      {"mode", READ_ONLY_MODE},
      {"motor_writes_blocked", true},
      {"phase", "reading"},
      {"port", settings_.port},
      {"target_hz", target_hz_},
      {"torque_at_start", torque_at_start_},
      {"total_communication_failures", total_communication_failures_},
      {"total_cycles", cycle},
      {"total_imu_faults", total_imu_faults_},
      {"total_success", total_success_},
      {"updated_at_us", us_since_start(clock_.now())},
      {"window", window_json()},
  };
}

std::uint64_t Reading::us_since_start(zorl::Instant at) const {
  const auto since = std::chrono::duration_cast<microseconds>(at - shared_.started_at).count();
  return since > 0 ? static_cast<std::uint64_t>(since) : 0;
}

void Reading::start_window() {
  window_ = {};
  uart_start_ = uart_now(settings_);
}

}  // namespace gaitd::read_only_service
