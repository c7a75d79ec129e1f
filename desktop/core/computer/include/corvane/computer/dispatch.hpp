#pragma once
// One action of the assistant carried out on the window just observed:
// the cached observation taken out and held against the action, the
// target found again, the input sent step by step through the guards, and
// the window observed once more afterwards.
//
// Worker thread only, one action at a time. The observation serves one
// action: it leaves the cache at the start, and only a post-verification
// puts a fresh one back. A failure before the first input leaves the
// application untouched; once `phase` is dispatch input may have reached
// it, and anything pressed is released before a failure is returned.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>

#include "corvane/computer/computer_state.hpp"
#include "corvane/computer/execution.hpp"
#include "corvane/computer/guards.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/takeover.hpp"
#include "corvane/error.hpp"
#include "corvane/platform/computer_desktop.hpp"

namespace corvane::computer {

inline constexpr const char* observe_first = "请先观察所选应用";
inline constexpr const char* snapshot_stale = "画面已过期或任务不匹配，请重新观察";
inline constexpr const char* element_not_observed = "控件不属于当前画面";
inline constexpr const char* element_changed = "控件已变化，请重新观察";
inline constexpr std::chrono::seconds max_snapshot_age{120};

// What every action on the desktop needs besides its request.
struct DispatchServices {
  platform::ComputerDesktop& desktop;
  ComputerState& state;
  ObservationCache& cache;
  OverlayContext* overlay = nullptr;  // none: no window of the program is known
  const GuardClock& clock;
};

namespace policy {

// The action's last step: {"eventCompleted": true, "verificationSkipped":
// true} with `skip`; otherwise phase post_observe, a recheck, the 80 ms
// pause, a recheck, and a new observation that replaces the cache:
// {"observation": …}.
Result<nlohmann::json> post_verify(const DispatchServices& services, const StepBinding& binding,
                                   std::string_view app_id, std::string_view session_id, bool skip,
                                   ExecutionPhase& phase);

}  // namespace policy

namespace native {

// The action's result, or the first failure text.
Result<nlohmann::json> dispatch_action(const DispatchServices& services,
                                       const DispatchRequest& request, ExecutionPhase& phase);

}  // namespace native
}  // namespace corvane::computer
