#pragma once
// A control loop over a fake body on a manual clock, with no policy and no
// installed set, so that nothing is read outside the test's folders; shared
// by the tests of the loop's start-up, tick and policy.

#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"
#include "zorl_control/body/fake_body.hpp"

namespace gaitd::control::loop_test {

using namespace std::chrono_literals;
using zorl_control::io::FakeBody;
using zorl_control::io::Joints;

inline std::shared_ptr<SharedState> make_shared_state(const zorl::Clock& clock) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  return SharedState::create(std::move(inputs), clock).value();
}

// No policy and no installed set: nothing is read outside the test's folders.
inline gaitd_params::Params quiet_params() {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.policy.enabled = false;
  params.policy.walk = "/nonexistent/walk.onnx";
  return params;
}

inline std::optional<gaitd_params::SetManifest> no_installed_set() {
  return std::nullopt;
}

inline LoopInputs inputs_for(const gaitd_params::Params& params, SharedState& shared,
                             Intents& intents, const zorl::Clock& clock, Waiter& waiter) {
  LoopInputs in{params, shared, intents, 20ms, "", {}, clock, waiter, no_installed_set};
  in.system_root = "/nonexistent/system-root";
  return in;
}

struct ControlLoopRig {
  zorl::ManualClock clock;
  ManualWaiter waiter{clock};
  std::shared_ptr<SharedState> shared_owner = make_shared_state(clock);
  SharedState& shared = *shared_owner;
  Intents intents{clock};
  FakeBody body;
  int power_offs = 0;
  gaitd_params::Params params = quiet_params();

  std::filesystem::path system_root = "/nonexistent/system-root";

  ControlLoop<FakeBody> loop() {
    LoopInputs in{
        params, shared, intents,         20ms, "/nonexistent/gaitd.toml", [this] { ++power_offs; },
        clock,  waiter, no_installed_set};
    in.system_root = system_root;
    return ControlLoop<FakeBody>(std::move(in), body);
  }
};

}  // namespace gaitd::control::loop_test
