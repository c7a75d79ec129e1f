#pragma once
// How far start-up has got, step by step, as operators and the updater follow
// it through robot.startupSubscribe.
//
// The document lives in `SharedState::startup`: {"steps": {}} at first, then
// {"build": BUILD_ID, "steps": {"<n>": {"detail": ..., "status": ...}}}.
// Steps are 1 daemon core, 2 body bring-up and first valid feedback, 3 policy,
// 4 first control cycle; statuses "starting", "waiting", "success", "failed".
// A step is never removed; publishing it again replaces its entry.
//
// `publish` is the only writer: the main thread records step 1, the control
// thread steps 2 to 4. Publishing what the step already holds changes
// nothing and logs nothing, so callers may repeat it every attempt or tick.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gaitd/seam/shared_state.hpp"

namespace gaitd::startup_status {

// A step's entry made ahead of time by the thread that will reach the step,
// so that publishing it then neither copies the document nor allocates (the
// control thread's first tick).
class PreparedStep {
 private:
  friend PreparedStep prepare(SharedState&, std::uint8_t, std::string_view, std::string_view);
  friend void publish(SharedState&, PreparedStep);
  PreparedStep(std::uint8_t step, std::string_view status, std::string_view detail)
      : step_(step), status_(status), detail_(detail) {}

  std::uint8_t step_;
  std::string status_;
  std::string detail_;
  // None when the step already holds the entry.
  std::optional<zorl::Watch<json::Value>::Prepared> document_;
};

PreparedStep prepare(SharedState& shared, std::uint8_t step, std::string_view status,
                     std::string_view detail);

// As the publish below; a step of another thread that came in since it was
// prepared is kept, the entry then made again.
void publish(SharedState& shared, PreparedStep prepared);

// Stores the entry, raises the version, wakes subscribers and logs INFO
// "startup status" {step, status, detail}. A "waiting" detail is cut before
// "; request_sent=" (the bus's transaction counters); other details stay
// whole. Cannot fail.
void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail);

}  // namespace gaitd::startup_status
