#pragma once
// The "control" thread: the one thread that owns the robot's body.
//
// `thread_main` decides from the command-line modes what the thread becomes,
// runs it on the thread's own single-threaded runtime (never the daemon's
// main runtime, so no connection can delay a tick), and gives the shared
// `control_exited` notifier its permit exactly once when that is over,
// whatever the reason. It reaches the rest of the daemon only through the
// shared state and the intents; it learns that the daemon stops from
// `shutting_down`.
//
// Precedence of the modes: commissioning, then read-only, then fake, then the
// simulator, and the servo bus only when none is asked for.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/params.hpp"
#include "zorl/clock.hpp"

namespace gaitd::control {

inline constexpr const char* DEFAULT_CALIBRATION_PATH =
    "/etc/robot/feetech-ft5/zo1910-calibration.toml";

enum class BodyChoice { commissioning, read_only, fake, sim, servo_bus };

BodyChoice choose_body(bool commissioning, bool read_only, bool fake, bool sim);

// `bus.feetech_calibration`, or DEFAULT_CALIBRATION_PATH when none is set.
std::filesystem::path calibration_path(const gaitd_params::Params& params);

// What the start-up moves into the thread.
struct ThreadStart {
  // After the command-line overrides (`bus.port` replaced by `--port`).
  gaitd_params::Params params;
  std::string params_path;
  std::optional<std::string> sim;
  zorl::Duration period{};
  std::shared_ptr<SharedState> shared;
  std::shared_ptr<Intents> intents;
  std::function<void()> power_off;
  bool commissioning = false;
  bool read_only = false;
  bool fake = false;
};

// The body of the thread. Never throws; logs under the target "gaitd".
void thread_main(ThreadStart start);

}  // namespace gaitd::control
