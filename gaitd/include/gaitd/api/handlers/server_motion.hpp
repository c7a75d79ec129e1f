#pragma once
// The calls that ask the control loop to move, start, stop or sing: they
// decide whether the request may go ahead and write it into `Intents`; the
// loop carries it out on a later tick, so an accepted reply confirms the
// request, not its execution. Refusals are replies with accepted false.
//
// Called by connection tasks on any worker thread. They read the shared
// state's cells without locking, write only `Intents` and the shared state's
// `enable_refusal`, and never block. `robot.enable` reads the policy bit
// before it changes it; two enables at once may interleave (each change of
// the state word is atomic).
#include <filesystem>
#include <string_view>
#include <vector>

#include <json/value.hpp>
#include <rpc/envelope.hpp>
#include <rpc/method.hpp>

#include "gaitd/api/server_replies.hpp"
#include "zorl/clock.hpp"

namespace gaitd {

class SharedState;
class Intents;

// One call of the methods below, by the method table's id; any other method
// is a programming error and answers not served.
rpc::Response motion_call(SharedState& shared, Intents& intents, const rpc::Id& id,
                          const rpc::Method& method);

namespace motion {

// robot.move, .head, .pose and .mouth as calls: stored as their notification.
IntentResult apply_call(const SharedState& shared, Intents& intents, const rpc::Method& method);
// Velocity 0; head, pose and a running skill are left alone.
IntentResult stop(Intents& intents);
IntentResult sound(const SharedState& shared, Intents& intents, const rpc::SoundParams& params);
// {"clamped":…,"head":{"head_pitch":…,"head_roll":…,"head_yaw":…,"neck_pitch":…}}
json::Value look(Intents& intents, const rpc::LookParams& params);
// `now` is the present on the loop's clock, for the age of `home_check`.
IntentResult do_skill(const SharedState& shared, Intents& intents, std::string_view skill,
                      zorl::Instant now);
// `roller_dir` holds the installed roller models.
IntentResult set_mode(const SharedState& shared, Intents& intents, std::string_view mode,
                      const std::filesystem::path& roller_dir);

}  // namespace motion

namespace lifecycle {

// `now` is the present on the loop's clock, for the age of `home_check`.
IntentResult enable(SharedState& shared, Intents& intents, const rpc::EnableParams& params,
                    zorl::Instant now);
IntentResult init(const SharedState& shared, Intents& intents);
IntentResult relax(Intents& intents);
IntentResult reboot_motors(Intents& intents, std::vector<std::uint8_t> ids);
IntentResult shutdown(Intents& intents);

}  // namespace lifecycle

namespace music {

ThereminResult theremin(const SharedState& shared, Intents& intents, bool active);
ChoraleResult chorale(const SharedState& shared, Intents& intents,
                      const rpc::ChoraleParams& params);

}  // namespace music

}  // namespace gaitd
