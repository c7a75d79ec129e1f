/*
 * Builds the JSON answers to read-only queries about the daemon: its versions, whether it may be
 * restarted, the locomotion mode and the telemetry it offers. Some answers are fixed, the others
 * are read from the shared state at the time of the call.
 */
#include "gaitd/api/handlers/server_queries.hpp"

#include "gaitd/seam/shared_state.hpp"
#include "gaitd/telemetry/capabilities.hpp"

#include <json/writer.hpp>

#include <string>

namespace gaitd::queries {

json::Value hello() {
  return json::Object{
      {"api_version", kApiVersion}, {"daemon_version", kDaemonVersion}, {"revision", nullptr}};
}

// The text is written once, at the first call, and the reference stays valid afterwards. This
// works only as long as hello() gives the same answer every time.
const std::string& hello_text() {
  static const std::string text = [] {
    std::string out;
    json::write(out, hello());
    return out;
  }();
  return text;
}

// The "reason" key is there only when the answer is no.
json::Value safe_to_restart(const SharedState& shared) {
  const auto refused = [](const char* reason) {
    return json::Object{{"reason", reason}, {"safe", false}};
  };
  if (shared.busy) return refused("forced busy by --busy");
  if (shared.walking.load(std::memory_order_acquire)) return refused("the robot is walking");
  return json::Object{{"safe", true}};
}

json::Value model_api() {
  return json::Object{{"model_api", kModelApi}};
}

json::Value remote_session_active() {
  return json::Object{{"active", false}};
}

// The roller action is split from the mode, so what set_mode calls "roller_spin" reads back as
// mode "roller" with action "spin". Any value other than 1 or 2 reads as walk.
json::Value mode(const SharedState& shared) {
  switch (shared.locomotion_mode.load(std::memory_order_acquire)) {
    case 1:
      return json::Object{{"mode", "roller"}, {"roller_action", "crouch"}};
    case 2:
      return json::Object{{"mode", "roller"}, {"roller_action", "spin"}};
    default:
      return json::Object{{"mode", "walk"}};
  }
}

json::Value subscribe(const SharedState& shared) {
  return raw_stream::to_value(raw_stream::capabilities(shared));
}

}  // namespace gaitd::queries
