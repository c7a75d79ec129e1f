#pragma once
// The desktop side of request execution as a script: what observing and
// dispatching answer, and what they were asked.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "corvane/computer/execution.hpp"

namespace corvane::computer {

struct ScriptedNative final : NativeExecutor {
  Result<nlohmann::json> observe(ComputerState& state, std::string_view app_id, std::string_view,
                                 std::string_view, std::uint64_t) override {
    observed.emplace_back(app_id);
    if (on_observe) on_observe(state);
    return observation;
  }
  Result<nlohmann::json> dispatch(ComputerState& state, const DispatchRequest& request,
                                  ExecutionPhase& phase) override {
    dispatched.push_back(request.action.type);
    skipped.push_back(request.skip_post_verification);
    dispatching_seen = state.dispatching.load();
    return on_dispatch ? on_dispatch(state, phase) : dispatch_result;
  }
  void forget_observation() override { ++forgotten; }

  Result<nlohmann::json> observation = nlohmann::json{{"snapshotId", "s1"}};
  std::function<void(ComputerState&)> on_observe;
  Result<nlohmann::json> dispatch_result =
      nlohmann::json{{"eventCompleted", true}, {"verificationSkipped", true}};
  std::function<Result<nlohmann::json>(ComputerState&, ExecutionPhase&)> on_dispatch;
  std::vector<std::string> observed;
  std::vector<std::string> dispatched;
  std::vector<bool> skipped;
  bool dispatching_seen = false;
  int forgotten = 0;
};

}  // namespace corvane::computer
