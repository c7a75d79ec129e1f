#pragma once
// The one record through which the threads of the daemon see each other: the
// configuration fixed at start-up, the channels that fan the robot's state out
// to subscribers, the cells through which the control loop publishes what it
// knows, and a few flags and counters.
//
// Created once by `SharedState::create` and shared by std::shared_ptr between
// the main task, every connection task, the raw telemetry task and the control
// thread; it lives until the process ends. The configuration members never
// change. Every other member is safe to change concurrently: a swap cell, a
// channel, a notifier, an atomic number or flag. The one exception is
// `bus_queue`, guarded by its own short lock. No reader can make the control
// loop wait.
//
// Who writes what: the control thread writes the loop status, `snapshot`,
// `home_check`, `policy_start_refusal`, `deployment_error`, the policy cells
// and sends on `state_tx`; the main runtime's tasks write `enable_refusal`, `raw_subscribers`,
// `raw_task_started`, `raw_wake`, `shutting_down` and `startup`; the raw
// telemetry task sends on `raw_tx`; the chorale on `chorale_tx`. A reader of
// several numbers may see values of different ticks.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gaitd/seam/hold_readiness.hpp"
#include "gaitd/seam/native_bus_report.hpp"
#include "gaitd/seam/published_state.hpp"
#include "gaitd/seam/shared_state_bus_queue.hpp"
#include "gaitd/seam/shared_state_raw_frame.hpp"
#include "gaitd/seam/snapshot.hpp"
#include "gaitd_params/manifest.hpp"
#include "gaitd_params/params.hpp"
#include "json/value.hpp"
#include "rpc/chorale_records.hpp"
#include "rpc/health_result.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/broadcast.hpp"
#include "zorl/clock.hpp"
#include "zorl/error.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl/watch.hpp"
#include "zorl_control/policy/policy_slots.hpp"
#include "zorl_control/policy/policy_slots_cells.hpp"

namespace gaitd {

inline constexpr const char* BUILD_ID = "1fa8438-feetech-ft6-control.43";

inline constexpr std::size_t RAW_TX_CAPACITY = 4;
inline constexpr std::size_t STATE_TX_CAPACITY = 256;
inline constexpr std::size_t CHORALE_TX_CAPACITY = 8;

// CPU frequency throttling, as the system telemetry reads it; the record
// robot.health reports.
using rpc::CpuThrottle;

// What start-up hands over to build the record.
struct SharedStateInputs {
  // After the command-line overrides (--no-policy, --read-only, --commissioning).
  gaitd_params::Params params = gaitd_params::Params::defaults();
  // --params, else the default file.
  std::filesystem::path params_path = gaitd_params::DEFAULT_PATH;
  bool read_only = false;      // --read-only or --commissioning
  bool commissioning = false;  // --commissioning
  bool unhealthy = false;      // --unhealthy
  bool busy = false;           // --busy
  // The service manager's scheduler, which a reboot or power-off runs.
  std::filesystem::path systemd_run = "/usr/bin/systemd-run";
  // What checking the slot overrides found; goes into the slot table.
  zorl_control::policy::SlotProblems slot_problems{};
  // Reads the installed policy set's manifest, once per resolution.
  std::function<std::optional<gaitd_params::SetManifest>()> read_installed_set =
      &gaitd_params::SetManifest::read_installed;
};

class SharedState {
 public:
  // Builds the channels, the policy descriptions (resolving the policy
  // section twice), scans the sound bank when audio is on, and computes the
  // control period, in that order. Fails only when no notifier can be made
  // (out of file descriptors).
  static zorl::Result<std::shared_ptr<SharedState>> create(
      SharedStateInputs inputs, const zorl::Clock& clock = zorl::MonotonicClock::instance());

  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Control thread only. Swaps `snapshot` in without waiting for readers,
  // gives `raw_wake` a permit when the raw stream has receivers, and sends the
  // snapshot's RobotState on `state_tx`, stamped now, when it has receivers. The caller sets
  // `published_cycle` to `cycles` + 1 and raises `cycles` afterwards.
  void publish_snapshot(RobotSnapshot snapshot);
  // The same for a snapshot shared from a pool of the loop's own.
  void publish_snapshot(std::shared_ptr<const RobotSnapshot> snapshot);

  // Channels and notifiers, in their order of creation.
  zorl::Broadcast<RawFrame> raw_tx{RAW_TX_CAPACITY};
  // The start-up status document; initially {"steps": {}}.
  zorl::Watch<json::Value> startup;
  // Fired by the control thread when its body ends, whatever the reason.
  const std::shared_ptr<zorl::Notifier> control_exited;
  const zorl::Instant started_at;
  zorl::Broadcast<std::shared_ptr<const PublishedState>> state_tx{STATE_TX_CAPACITY};
  zorl::Broadcast<std::shared_ptr<const rpc::ChoraleAdvertise>> chorale_tx{CHORALE_TX_CAPACITY};
  // Wakes the raw telemetry task.
  const std::shared_ptr<zorl::Notifier> raw_wake;
  std::atomic<std::uint64_t> raw_subscribers{0};
  std::atomic<bool> raw_task_started{false};
  BusQueue bus_queue;

  // Configuration fixed at start-up.
  const std::filesystem::path params_path;
  const std::uint64_t control_period_us;
  const double min_achieved_hz;
  const std::uint32_t stall_periods;
  const std::uint32_t max_consecutive_errors;
  const bool native_bus;        // bus.protocol is feetech
  const bool policies_enabled;  // policy.enabled after the overrides
  const bool sound_bank_present;
  const bool theremin_enabled;  // theremin.enabled and audio.enabled
  const bool chorale_accept;
  const bool unhealthy;
  const bool busy;
  const bool read_only;
  const bool commissioning;
  const std::filesystem::path systemd_run;
  // The installed policy set's manifest, read afresh by each skill listing.
  const std::function<std::optional<gaitd_params::SetManifest>()> read_installed_set;

  // Swap cells; empty unless stated.
  zorl::SwapCell<RobotSnapshot> snapshot;
  // The bus status value, a JSON object: a service's start-up or error status
  // or the loop's interim status, which the loop on the native bus clears once
  // its snapshots carry the bus status (the raw stream's bus metadata is built
  // from them too).
  zorl::SwapCell<json::Value> bus_report;
  // The commissioning service's native bus report, once it has run a cycle.
  zorl::SwapCell<commissioning::NativeBusReport> native_report;
  // The commissioning service's status, passed through unchanged.
  zorl::SwapCell<json::Value> commissioning_status;
  // The calibration report of the calibration the native bus came up with.
  zorl::SwapCell<json::Value> calibration_report;
  zorl::SwapCell<std::string> deployment_error;
  // The loop's latest hold-readiness check (native bus only).
  zorl::SwapCell<control::HoldReadiness> home_check;
  zorl::SwapCell<std::string> enable_refusal;
  // Why the loop refused the last policy start (native bus only).
  zorl::SwapCell<std::string> policy_start_refusal;
  zorl::SwapCell<CpuThrottle> cpu_throttle;

  // The cells the policy code writes, and their names in the daemon.
  // `models` and `slot_sources` hold their start-up values from creation on.
  zorl_control::policy::PolicyCells policy;
  zorl::SwapCell<std::string>& policy_error = policy.last_policy_error;
  zorl::SwapCell<std::string>& change_error = policy.change_error;
  zorl::SwapCell<zorl_control::policy::ConfiguredModels>& models = policy.configured_models;
  zorl::SwapCell<std::vector<zorl_control::policy::PolicySlot>>& slot_sources = policy.slot_sources;
  // 0 walk, 1 roller crouching, 2 roller spinning; starts at policy.mode.
  std::atomic<std::uint8_t>& locomotion_mode = policy.mode;

  // Control loop status, written by the control thread only.
  std::atomic<std::uint64_t> cycles{0};  // published snapshots
  std::atomic<std::uint64_t> missed_cycles{0};
  // Tick boundaries passed over after an overrun, never run late.
  std::atomic<std::uint64_t> skipped_cycles{0};
  std::atomic<std::uint64_t> last_cycle_us{0};  // since started_at
  std::atomic<double> achieved_hz{0.0};
  std::atomic<double> battery_v{0.0};
  std::atomic<double> motor_max_c{0.0};
  std::atomic<double> motor_mean_c{0.0};
  std::atomic<double> cpu_temp_c{0.0};
  // Fifteen-joint order; 15 or more names no joint.
  std::atomic<std::uint32_t> hottest_joint{0};
  std::atomic<std::uint64_t> imu_stale_total{0};
  std::atomic<std::uint64_t> imu_stale_consecutive{0};
  std::atomic<std::uint32_t> consecutive_errors{0};
  std::atomic<bool> sensors_live{false};
  std::atomic<std::uint32_t> startup_failures{0};
  std::atomic<bool> depth_frames_live{false};
  std::atomic<bool> fallen{false};
  std::atomic<bool> walking{false};
  std::atomic<bool> homed{false};
  std::atomic<bool> manual_standup{false};
  std::atomic<bool> sitting{false};

  // Written by the commissioning service: true exactly while it runs with a
  // usable calibration, and whether a movement or an unconfirmed torque cut
  // keeps the robot from being stationary.
  std::atomic<bool> commissioning_active{false};
  std::atomic<bool> bus_busy{false};

  // Set once by the main task; the control loop ends when it sees it.
  std::atomic<bool> shutting_down{false};

 private:
  SharedState(const SharedStateInputs& inputs, const zorl::Clock& clock,
              std::shared_ptr<zorl::Notifier> control_exited,
              std::shared_ptr<zorl::Notifier> raw_wake);
  // After a publication: the raw task and the state subscribers.
  void wake_readers(std::shared_ptr<const rpc::RobotState> state);
};

}  // namespace gaitd
