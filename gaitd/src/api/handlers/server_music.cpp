/*
 * Checks whether this robot may play the theremin or join a chorale, then posts the request to
 * Intents. The first check that fails returns a refusal telling the operator what is missing, and
 * nothing is requested.
 */
#include "gaitd/seam/intents.hpp"
#include "gaitd/api/handlers/server_motion.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/chorale/pieces.hpp"

#include <fmt/format.h>

namespace gaitd::music {

ThereminResult theremin(const SharedState& shared, Intents& intents, bool active) {
  if (!shared.sound_bank_present) {
    return ThereminResult::no("this robot has no voice to play a theremin in");
  }
  // Switching off needs neither the setting nor the depth sensor.
  if (active && !shared.theremin_enabled) {
    return ThereminResult::no(
        "the theremin is off by default — turn `[theremin] enabled` on with `gaitctl configure`, "
        "which offers the gaitd restart it needs");
  }
  // Looks only at the moment of switching on; frames that stop later are not noticed here.
  if (active && !shared.depth_frames_live.load(std::memory_order_acquire)) {
    return ThereminResult::no(
        "no depth frames — the ToF sensor is not delivering (is rangerd running?)");
  }
  intents.request_theremin(active);
  return ThereminResult::yes();
}

ChoraleResult chorale(const SharedState& shared, Intents& intents,
                      const rpc::ChoraleParams& params) {
  // The opt-in comes first, so a robot that has not agreed to sing refuses before its voice or the
  // piece is looked at.
  if (!shared.chorale_accept) {
    return ChoraleResult::no(
        "this robot has not opted in to singing with others (`[chorale] accept` in gaitd.toml)");
  }
  if (!shared.sound_bank_present) return ChoraleResult::no("this robot has no voice to sing with");
  // A piece may be left out, and the empty choice is passed on as it is. One that is named must
  // have a score on this robot.
  if (params.piece && !chorale::piece_score(*params.piece)) {
    return ChoraleResult::no(fmt::format("piece {} is not on this robot — it has {}", *params.piece,
                                         chorale::piece_names()));
  }
  intents.request_chorale(params.active, params.piece);
  return ChoraleResult::yes();
}

}  // namespace gaitd::music
