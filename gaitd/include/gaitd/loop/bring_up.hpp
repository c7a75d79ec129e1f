#pragma once
// Bring-up of the hardware body: building a `ServoBody` on the robot's serial
// bus before the servo-bus loop runs.
//
// The robot may be unpowered or half wired when the daemon starts, so
// bring-up never gives up: each attempt builds its bus from nothing, says why
// it waits, and the start-up tries again a second later, until a body is
// built or the daemon's stop flag is set. Nothing but the shared status
// survives a waiting attempt; a port opened by it is closed before it returns.
//
// Runs on the control thread (the home action: on the command line's main
// thread). An attempt blocks for its bus transactions, including the
// adoption's 20 ms and 500 ms waits; the pause between attempts goes through
// the waiter in short slices, so a set stop flag ends it within one slice.
// Log target "gaitd". Lines marked gated in the source are written only on
// attempts 0, 30, 60, ...
#include <cstdint>
#include <optional>

#include "gaitd/pacing/tick_schedule.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd_params/bus.hpp"
#include "zorl/clock.hpp"
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"
#include "zorl_control/body/feetech/feetech_bus.hpp"
#include "zorl_control/body/servo_body.hpp"

namespace gaitd::bring_up {

using ServoBody = zorl_control::io::ServoBodyOf<zorl_control::feetech::FeetechBus,
                                                zorl_control::bus::DynamixelBus>;

inline constexpr const char* STARTING_DETAIL = "读取保存标定、打开串口、关闭并确认扭矩、初始化 IMU";
inline constexpr const char* NO_CALIBRATION_TEXT =
    "Feetech motion requires a calibration file; start --commissioning to capture it through gaitd";
inline constexpr std::uint64_t LOG_EVERY = 30;
inline constexpr zorl::Duration RETRY_PAUSE = std::chrono::seconds(1);

// How the ports are opened; tests hand in values the emulators can keep up with.
struct PortSeams {
  zorl_control::bus::DynamixelBus::Sleep dynamixel_sleep =
      &zorl_control::bus::DynamixelBus::real_sleep;
  zorl::Duration dynamixel_timeout = zorl_control::dynamixel::TRANSACTION_TIMEOUT;
  const zorl::Clock* feetech_clock = &zorl::MonotonicClock::instance();
};

// One attempt; `attempt` counts those made before it. Absent: waiting, the
// reason logged and, with `shared` on the native Feetech bus, published as
// step 2 "waiting" and the interim bus status in `bus_report`. A native body
// stores its calibration report in `shared->calibration_report`. On the
// native bus torque off is written once; its readback and the IMU check ask
// again for replies that came in damaged (`feetech::BRING_UP_TRIES` tries,
// `feetech::BRING_UP_PAUSE` apart, feetech_repeat.hpp) before a failure
// becomes the reason, so a corrupted reply on a noisy line costs
// milliseconds, not a second. The loop's wait for its first feedback reads
// the same way (`read_whole`).
std::optional<ServoBody> attempt(const gaitd_params::Bus& bus, std::uint64_t attempt,
                                 SharedState* shared, const PortSeams& seams = {});

// Publishes step 2 "starting", then attempts once a second, keeping the count
// of failed attempts in `shared.startup_failures` (0 again once a body is
// built). Absent only when `shared.shutting_down` was set while waiting.
std::optional<ServoBody> wait_for_body(const gaitd_params::Bus& bus, SharedState& shared,
                                       const zorl::Clock& clock, control::Waiter& waiter,
                                       const PortSeams& seams = {});

}  // namespace gaitd::bring_up
