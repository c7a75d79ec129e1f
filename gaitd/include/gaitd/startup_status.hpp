#pragma once
// The daemon's start-up phases, as operators and the updater read them.
#include <cstdint>
#include <string_view>

#include "gaitd/shared_state.hpp"

namespace gaitd {

namespace startup_status {

// Records the phase and logs INFO "startup status" {step, status, detail}. A
// "waiting" detail is cut before "; request_sent=".
void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail);

}  // namespace startup_status

}  // namespace gaitd
