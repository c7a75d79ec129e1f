#pragma once
// A control loop over a fake body on a manual clock, and the small bodies
// and models the loop-level tests of the lifecycle, the limp fall and the
// rise-up share.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gaitd/loop/control_loop.hpp"
#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"
#include "testing/onnx_models.hpp"
#include "testing/temp_folder.hpp"
#include "zorl_control/body/fake_body.hpp"
#include "zorl_control/policy/policy_loader.hpp"

namespace gaitd::control::test_rig {

using namespace std::chrono_literals;
using zorl_control::io::BusError;
using zorl_control::io::BusResult;
using zorl_control::io::FakeBody;
using zorl_control::io::FakeBodyState;
using zorl_control::io::Joints;

// A fake body with the native bus's status word: fresh joints, a verified
// and converged IMU, and the torque it was last switched to.
struct StatusBody : FakeBody {
  bool feedback_ready = true;
  std::optional<zorl_control::io::BodyStatus> status_flags() const {
    return zorl_control::io::BodyStatus{feedback_ready, feedback_ready, feedback_ready, false,
                                        state.torque};
  }
};

// A fake body whose torque switch and servo reboots can be made to fail.
template <class Base = FakeBody>
struct FailingBody : Base {
  std::optional<bool> refuse_torque;  // refuse switching to this value
  std::optional<std::uint8_t> refuse_reboot;
  BusResult<void> set_torque(bool on) {
    if (refuse_torque == on) return std::unexpected(BusError::bus("torque refused"));
    return Base::set_torque(on);
  }
  BusResult<void> reboot_servo(std::uint8_t id) {
    if (refuse_reboot == id) return std::unexpected(BusError::bus("no answer from servo"));
    return Base::reboot_servo(id);
  }
};

// Clips the loop asked for, with the torque state at the moment.
struct ClipCall {
  std::string tag;
  ClipUse use;
  std::optional<bool> torque;
  bool operator==(const ClipCall&) const = default;
};

// A sound player that only notes the clips asked of it, with the torque of
// the moment.
class ClipRecorder final : public sound::SoundPlayer {
 public:
  ClipRecorder(std::vector<ClipCall>& clips, const FakeBodyState& body)
      : clips_(clips), body_(body) {}

  sound::DeviceOwner owner() const override { return sound::DeviceOwner::free; }
  void set_owner(sound::DeviceOwner) override {}
  void play_clip(std::string_view clip, bool take_over) override {
    clips_.push_back({std::string(clip),
                      take_over ? ClipUse::take_and_wait : ClipUse::beside_holder, body_.torque});
  }
  bool clip_playing() const override { return false; }
  void play_wheee_ride(HoldState) override {}
  void reap_player() override {}
  std::optional<sound::Timbre> load_voice_seed() override { return std::nullopt; }
  bool spawn_theremin_voice() override { return false; }
  bool spawn_chorale_voice(const chorale::Score&, std::uint8_t) override { return false; }
  std::shared_ptr<sound::VoiceControl> voice_control() const override { return {}; }
  void release_voice() override {}

 private:
  std::vector<ClipCall>& clips_;
  const FakeBodyState& body_;
};

// No policy, no greeting and nothing read outside the test's folders.
inline gaitd_params::Params quiet_params() {
  gaitd_params::Params params = gaitd_params::Params::defaults();
  params.audio.greet = false;
  params.policy.enabled = false;
  params.policy.walk = "/nonexistent/walk.onnx";
  return params;
}

// Shared state that reads no installed policy set.
inline std::shared_ptr<SharedState> quiet_shared_state(const zorl::Clock& clock) {
  SharedStateInputs inputs;
  inputs.read_installed_set = [] { return std::nullopt; };
  return SharedState::create(std::move(inputs), clock).value();
}

// The built-in Home with the legs bent 0.5 rad: a robot that boots seated.
inline Joints seated_pose() {
  Joints pose = zorl_control::deployment::home_pose();
  for (std::size_t i : {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}) pose[i] += 0.5;
  return pose;
}

template <class Body = FakeBody>
struct Rig {
  zorl::ManualClock clock;
  ManualWaiter waiter{clock};
  std::shared_ptr<SharedState> shared_owner = quiet_shared_state(clock);
  SharedState& shared = *shared_owner;
  Intents intents{clock};
  Body body;
  int power_offs = 0;
  std::vector<ClipCall> clips;
  gaitd_params::Params params = quiet_params();

  ControlLoop<Body> loop() {
    LoopInputs in{params,
                  shared,
                  intents,
                  20ms,
                  "/nonexistent/gaitd.toml",
                  [this] { ++power_offs; },
                  clock,
                  waiter,
                  [] { return std::optional<gaitd_params::SetManifest>{}; }};
    in.system_root = "/nonexistent/system-root";
    in.sound.make_player = [this](const std::string&, const std::filesystem::path&) {
      return std::make_unique<ClipRecorder>(clips, body.state);
    };
    return ControlLoop<Body>(std::move(in), body);
  }

  std::string behaviour() const { return shared.snapshot.load()->state->policy; }
};

// Generated models that answer 0.5 for every action, without deployment
// documents, so Home is the built-in one.
class Models {
 public:
  // Made once per name.
  std::filesystem::path model(const std::string& name) {
    if (auto known = made_.find(name); known != made_.end()) return known->second;
    ::testing::InterfaceModel layout{{{"obs", {1, 61}}}, {{"actions", {1, 14}}}};
    layout.constant_action = 0.5f;
    auto made = ::testing::make_interface_model(folder_.path(), name, layout);
    if (!made) throw std::runtime_error(made.error().text);
    return made_[name] = *made;
  }

  // The walk model alone in the policy slots.
  void walk_only(gaitd_params::Params& params) {
    params.policy.enabled = true;
    params.policy.walk = model("walk.onnx");
    for (auto* slot :
         {&params.policy.stand, &params.policy.sitstand, &params.policy.ground_pick,
          &params.policy.kick_left, &params.policy.kick_right, &params.policy.roulade}) {
      *slot = "none";
    }
  }

 private:
  ::testing::TempFolder folder_{"loop-rig-models"};
  std::map<std::string, std::filesystem::path> made_;
};

// A controller over the walk model with one skill, "stand_test", of its own
// model: what the native bus's rise-up starts.
inline PolicyDriver driver_with_stand_test(Models& models, bool native_bus) {
  gaitd_params::ResolvedPolicyParams resolved;
  resolved.walk = models.model("walk.onnx");
  gaitd_params::SkillDef skill;
  skill.name = "stand_test";
  skill.path = models.model("stand_test.onnx");
  skill.duration = 2.0;
  resolved.skills = {skill};
  auto built = zorl_control::policy::build_controller(resolved, false);
  if (!built || !*built) throw std::runtime_error("no controller");
  return PolicyDriver(std::move(**built), resolved, native_bus);
}

// Enables the policy and ticks through the 2 s ramp until it drives.
template <class Body>
void home_and_drive(Rig<Body>& rig, ControlLoop<Body>& loop) {
  rig.intents.set_policy_enabled(true);
  for (int i = 0; i < 102; ++i) loop.tick();
}

}  // namespace gaitd::control::test_rig
