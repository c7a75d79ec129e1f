#pragma once
// A robot brought up on the emulated Feetech bus behind a pseudo-terminal,
// with the control loop that drives it running on the emulator's clock: the
// Sync Reads take the time they really take, while the waits between ticks
// are jumps of that clock.
#include <memory>
#include <optional>

#include "gaitd/loop/bring_up.hpp"
#include "gaitd/loop/control_loop.hpp"
#include "loop_rig.hpp"
#include "testing/feetech_emulator.hpp"
#include "testing/feetech_robot.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::control::test_rig {

// The time between ticks passes as a jump of the emulator's clock.
class EmulatorWaiter final : public Waiter {
 public:
  explicit EmulatorWaiter(testing::FeetechEmulator& emulator) : emulator_(emulator) {}
  void sleep_until(zorl::Instant deadline) override {
    const zorl::Duration ahead = deadline - emulator_.clock().now();
    if (ahead > zorl::Duration::zero()) emulator_.advance_clock(ahead);
  }

 private:
  testing::FeetechEmulator& emulator_;
};

// A robot brought up on a clean emulated bus (or, with `bring_up` false, left
// for the test to bring up); `loop()` makes its loop.
struct EmulatedBusRig {
  explicit EmulatedBusRig(testing::FeetechEmulatorOptions options = {}, bool bring_up = true)
      : emulator(options) {
    testing::stand_imu_upright(emulator);
    params.bus.protocol = gaitd_params::BusProtocol::feetech;
    params.bus.port = emulator.path();
    params.bus.feetech_calibration =
        folder.write("calibration.toml", testing::commissioned_calibration_text());
    seams.feetech_clock = &emulator.clock();
    if (bring_up) body = bring_up::attempt(params.bus, 0, shared.get(), seams);
  }

  ControlLoop<bring_up::ServoBody> loop() {
    using namespace std::chrono_literals;
    return ControlLoop<bring_up::ServoBody>(
        LoopInputs{params, *shared, intents, 20ms, "/nonexistent/gaitd.toml", [] {},
                   emulator.clock(), waiter,
                   [] { return std::optional<gaitd_params::SetManifest>{}; }},
        *body);
  }

  testing::FeetechEmulator emulator;
  EmulatorWaiter waiter{emulator};
  std::shared_ptr<SharedState> shared = quiet_shared_state(emulator.clock());
  Intents intents{emulator.clock()};
  testing::TempFolder folder{"emulated-bus"};
  gaitd_params::Params params = quiet_params();
  bring_up::PortSeams seams;
  std::optional<bring_up::ServoBody> body;
};

}  // namespace gaitd::control::test_rig
