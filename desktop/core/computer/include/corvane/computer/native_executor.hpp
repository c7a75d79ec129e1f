#pragma once
// The worker's real hands on the desktop: observations through
// `observe_window`, actions through `dispatch_action`, both over one cache
// of the latest observation that this executor owns.
//
// Worker thread only: one executor per worker, one request at a time.

#include <nlohmann/json.hpp>
#include <string_view>

#include "corvane/computer/dispatch.hpp"
#include "corvane/computer/execution.hpp"
#include "corvane/computer/guards.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/takeover.hpp"
#include "corvane/computer/worker.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

class DesktopExecutor final : public NativeExecutor {
 public:
  // `overlay` (may be null) tells the program's own windows apart; `clock`
  // is the real one outside tests.
  DesktopExecutor(platform::ComputerDesktop& desktop, OverlayContext* overlay,
                  GuardClock clock = {})
      : desktop_(desktop), overlay_(overlay), clock_(std::move(clock)) {}

  // The observation as the assistant receives it.
  Result<nlohmann::json> observe(ComputerState& state, std::string_view app_id,
                                 std::string_view task_id, std::string_view session_id,
                                 std::uint64_t connection_generation) override;
  Result<nlohmann::json> dispatch(ComputerState& state, const DispatchRequest& request,
                                  ExecutionPhase& phase) override;
  void forget_observation() override { cache_.snapshot.reset(); }

  const ObservationCache& cache() const { return cache_; }

 private:
  platform::ComputerDesktop& desktop_;
  OverlayContext* overlay_;
  GuardClock clock_;
  ObservationCache cache_;
};

// The worker's session over `desktop`: refused when the element reader
// cannot be reached, so that the worker ends the connection at once instead
// of failing every request.
SessionStarter desktop_session(platform::ComputerDesktop& desktop, OverlayContext* overlay);

}  // namespace corvane::computer
