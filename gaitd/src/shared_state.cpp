/*
 * Records the start time from the given clock and publishes snapshots by moving them in.
 */
#include "gaitd/shared_state.hpp"

#include <utility>

namespace gaitd {

SharedState::SharedState(const zorl::Clock& clock) : started_at(clock.now()) {}

void SharedState::publish_snapshot(RobotSnapshot snapshot) {
  this->snapshot.emplace(std::move(snapshot));
}

}  // namespace gaitd
