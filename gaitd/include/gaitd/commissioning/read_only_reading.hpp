#pragma once
// The reading phase of the read-only bus service: what one cycle's Sync Read
// of the joints and the IMU board does to the service's totals, its window of
// 3000 cycles, the IMU repeat tracking and the shared health fields, and when
// the reading report is published and the results logged.
//
// A `Reading` belongs to the service's thread (the control thread). It writes
// the shared state's loop, bus and IMU health fields and its status cell;
// readers of those never make it wait. It never touches the bus itself: the
// cycle is handed the Sync Read to run. Nothing fails; a failed read is
// counted, logged at a thinned rate and published. Log target
// "gaitd::feetech_read_only".
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gaitd/commissioning/feetech_read_only.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "json/value.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"
#include "zorl_control/body/feetech/feetech.hpp"
#include "zorl_control/body/feetech/feetech_blocks.hpp"

namespace gaitd::read_only_service {

inline constexpr const char* LOG_TARGET = "gaitd::feetech_read_only";
inline constexpr const char* READ_ONLY_BUILD = "590b986-feetech-ft6-readonly.2";
inline constexpr const char* READ_ONLY_MODE = "read_only";
inline constexpr std::uint32_t READ_ONLY_BAUD = 1'000'000;
// The service reads the default IDs, not the calibration's: it runs before
// there is one.
inline constexpr const auto& READ_ONLY_JOINT_IDS = zorl_control::bus::DYNAMIXEL_JOINT_IDS;
// The IMU board first, then the joints in joint order, as the Sync Read asks.
inline constexpr std::array<std::uint8_t, 16> READ_ONLY_IDS = [] {
  std::array<std::uint8_t, 16> ids{zorl_control::feetech::IMU_ID};
  std::ranges::copy(READ_ONLY_JOINT_IDS, ids.begin() + 1);
  return ids;
}();
// Cycles per window; each window ends with a logged result.
inline constexpr std::uint64_t WINDOW_CYCLES = 3000;
inline constexpr const char* IMU_STALE_TEXT = "IMU not ready/stale";

// The IDs as a JSON array.
json::Array read_only_ids();

struct ReadingSettings {
  std::string port;  // the serial device, for the report and its UART counters
  zorl::Duration period{};
  std::filesystem::path root = "/";  // below which /proc is read
};

// One Sync Read as the bus layer ends it.
struct SyncReadOutcome {
  zorl_control::io::BusResult<zorl_control::feetech::SyncReadResult> replies;
  zorl_control::feetech::SyncReadTrace trace;
};
using SyncReadCall = std::function<SyncReadOutcome()>;

// Whether an IMU sample may be used: the board reports it ready with an age
// bound, that bound plus the read's own duration is at most 50 ms, and fewer
// than three repeats of its sequence came in a row.
bool imu_sample_valid(const zorl_control::feetech::Ft6ImuBlock& block,
                      std::uint64_t read_elapsed_us, std::uint64_t consecutive_repeats);

class Reading {
 public:
  // Totals and window from zero, the window's UART counters and the rate
  // window taken now. `torque_at_start` goes into every report unchanged.
  Reading(ReadingSettings settings, json::Array torque_at_start, SharedState& shared,
          const zorl::Clock& clock);

  // One cycle that was due at `scheduled`; `read` runs its Sync Read.
  void cycle(zorl::Instant scheduled, const SyncReadCall& read);

 private:
  struct CycleStart {
    zorl::Instant at;
    std::uint64_t number = 0;
  };
  void count_read(const zorl_control::feetech::SyncReadTrace& trace);
  // The IMU error of the cycle, if any; stores the sample.
  std::optional<std::string> take_sample(const zorl_control::feetech::SyncReadResult& replies,
                                         const zorl_control::feetech::SyncReadTrace& trace,
                                         std::uint64_t cycle);
  void record_failure(std::uint64_t cycle, const std::string& error,
                      const zorl_control::feetech::SyncReadTrace& trace);
  void keep_time(const CycleStart& start);
  json::Object window_json() const;
  json::Value report(std::uint64_t cycle, const std::optional<std::string>& cycle_error) const;
  std::uint64_t us_since_start(zorl::Instant at) const;
  void start_window();

  ReadingSettings settings_;
  json::Array torque_at_start_;
  SharedState& shared_;
  const zorl::Clock& clock_;
  double target_hz_ = 0.0;

  std::uint64_t total_success_ = 0;
  std::uint64_t total_communication_failures_ = 0;
  std::uint64_t total_imu_faults_ = 0;
  std::optional<std::uint8_t> previous_sequence_;
  std::uint64_t consecutive_repeats_ = 0;
  zorl::Instant rate_started_;
  std::uint64_t rate_cycles_ = 0;
  std::optional<zorl::Instant> previous_cycle_start_;
  json::Value last_sample_;
  json::Value last_failure_;
  json::Value last_3000_;
  feetech_read_only::ReadOnlyCounters window_;
  json::Value uart_start_;
};

}  // namespace gaitd::read_only_service
