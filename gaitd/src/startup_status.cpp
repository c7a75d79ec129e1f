/*
 * Stores the latest startup step in the shared state and logs the same values.
 */
#include "gaitd/startup_status.hpp"

#include <string>

#include "zorl/log.hpp"

namespace gaitd {

namespace startup_status {

void publish(SharedState& shared, std::uint8_t step, std::string_view status,
             std::string_view detail) {
  if (status == "waiting") {
    // Only waiting details are shortened: "no reply; request_sent=true" becomes "no reply" in both
    // the state and the log.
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
