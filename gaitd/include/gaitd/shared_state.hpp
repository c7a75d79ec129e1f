#pragma once
// What the control loop publishes for the rest of the daemon, and the stop
// flag it obeys.
//
// Only the control thread writes the loop's members; any thread reads them.
// Numbers and flags are atomics, records are swap cells replaced whole, so no
// reader ever makes the loop wait and no reader sees half a snapshot.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl_control/io.hpp"

namespace gaitd {

inline constexpr const char* BUILD_ID = "1fa8438-feetech-ft6-control.43";

// The latest start-up phase.
struct StartupStatus {
  std::uint8_t step = 0;
  std::string status;
  std::string detail;
  std::string build = BUILD_ID;
};

// What one tick did, published whole at its end.
struct RobotSnapshot {
  std::uint64_t t_ns = 0;
  std::uint64_t cycle = 0;
  std::string behaviour;
  std::uint16_t gain = 0;
  bool fallen = false;
  bool limp = false;
  std::array<double, 3> gravity{};
  std::array<double, 3> gyro{};
  std::array<double, 4> quat{1.0, 0.0, 0.0, 0.0};
  std::vector<std::string> trips;
  std::string sample;  // only on a body with a native-bus snapshot
  std::array<double, 3> velocity_requested{};
  std::array<double, 3> velocity_applied{};
  std::array<double, 4> head{};
  double achieved_hz = 0.0;
  std::uint64_t missed = 0;
  zorl_control::io::Joints positions{};
  zorl_control::io::Joints targets{};
  std::optional<zorl_control::io::Joints> velocities;
  std::optional<zorl_control::io::Joints> currents_ma;
};

// Text members of the interim bus status, sorted by name.
using BusStatusMap = std::map<std::string, std::string>;

class SharedState {
 public:
  explicit SharedState(const zorl::Clock& clock = zorl::MonotonicClock::instance());
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // One atomic swap; readers see the old snapshot or this one.
  void publish_snapshot(RobotSnapshot snapshot);

  const zorl::Instant started_at;

  std::atomic<bool> shutting_down{false};
  std::atomic<std::uint64_t> bus_wait_attempts{0};
  std::atomic<std::uint32_t> consecutive_errors{0};
  std::atomic<bool> fallen{false};
  std::atomic<bool> sensors_live{false};
  std::atomic<bool> walking{false};
  std::atomic<std::uint64_t> cycles{0};
  std::atomic<std::uint64_t> missed_cycles{0};
  std::atomic<std::uint64_t> last_cycle_us{0};
  std::atomic<double> achieved_hz{0.0};
  std::atomic<double> battery_v{0.0};
  std::atomic<double> motor_max_c{0.0};
  std::atomic<std::uint32_t> hottest_joint{15};
  std::atomic<double> motor_mean_c{0.0};
  std::atomic<std::uint64_t> imu_stale_total{0};
  std::atomic<std::uint64_t> imu_stale_consecutive{0};

  zorl::SwapCell<StartupStatus> startup;
  zorl::SwapCell<BusStatusMap> bus_report;
  zorl::SwapCell<RobotSnapshot> snapshot;
  zorl::SwapCell<std::string> policy_error;
  zorl::SwapCell<std::string> policy_startup_problem;
};

}  // namespace gaitd
