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
#include <string_view>

#include "gaitd/seam/shared_state.hpp"

namespace gaitd::startup_status {

// Stores the entry, raises the version, wakes subscribers and logs INFO
// "startup status" {step, status, detail}. A "waiting" detail is cut before
// "; request_sent=" (the bus's transaction counters); other details stay
// whole. Cannot fail.
void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail);

}  // namespace gaitd::startup_status
