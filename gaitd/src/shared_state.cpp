#include "gaitd/shared_state.hpp"

#include <utility>

#include "zorl/log.hpp"

namespace gaitd {

SharedState::SharedState(const zorl::Clock& clock) : started_at(clock.now()) {}

void SharedState::publish_snapshot(RobotSnapshot snapshot) {
  this->snapshot.emplace(std::move(snapshot));
}

namespace startup_status {

void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail) {
  if (status == "waiting") {
    if (auto cut = detail.find("; request_sent="); cut != std::string_view::npos) {
      detail = detail.substr(0, cut);
    }
  }
  shared.startup.emplace(StartupStatus{step, std::string(status), std::string(detail), BUILD_ID});
  zorl::log::info("gaitd", "startup status",
                  {{"step", step}, {"status", status}, {"detail", detail}});
}

}  // namespace startup_status

}  // namespace gaitd
