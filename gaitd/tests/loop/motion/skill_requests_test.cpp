/*
 * Checks how the skill bits collected in the intents are turned into moves of the policy
 * controller. The table passes bits and a gate straight to apply_skill_requests with a controller
 * built from model files, then compares the complete log output and the controller's state. The
 * later tests cover a missing controller and whole loop ticks, where bits set before a tick must
 * be used up by it, whether they are obeyed, refused or ignored.
 */
#include "gaitd/loop/motion/skill_requests.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "policy_loop_fixture.hpp"
#include "zorl_control/policy/policy_loader.hpp"

namespace gaitd::control::test {
namespace {

namespace policy = zorl_control::policy;
using policy::PolicyController;

class SkillRequests : public PolicyLoop {
 protected:
  // Walk, sitstand, ground pick and the skills wave, hop (chained) and
  // stand_test; or walk alone.
  std::optional<PolicyController> controller(bool bare) {
    // Built on first use and kept for the later cases, so changes made to `params_` after that do
    // not reach the full set.
    if (!full_) {
      // A copy, so `params_.policy` itself still holds the walk alone for the bare controller.
      full_ = params_.policy;
      full_->sitstand = model("sitstand.onnx", 0.3f);
      full_->ground_pick = model("ground_pick.onnx", 0.2f);
      auto hop = skill("hop", 0.1f, 1.0);
      hop.chain = true;
      // The position in this list is the skill's index and so its bit: wave 0, hop 1, stand_test
      // 2.
      full_->skill = {skill("wave", 0.4f, 2.0), hop, skill("stand_test", 0.6f, 3.0)};
    }
    const gaitd_params::PolicyParams& section = bare ? params_.policy : *full_;
    auto built = policy::build_controller(section.resolve_with_manifest(std::nullopt), false);
    EXPECT_TRUE(built) << built.error().text();
    // A failed build gives an empty optional, which the caller's ASSERT_TRUE then stops on.
    return built ? std::move(*built) : std::nullopt;
  }

  std::optional<gaitd_params::PolicyParams> full_;

  // The loop's lines, debug included, each with its fields.
  static std::vector<std::string> rendered(const zorl::log::Capture& capture) {
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
      // Records of other targets are left out, so only the loop's own lines must match; one line
      // too many fails a case just as a missing one does.
      if (record.target == "gaitd") {
        lines.push_back(record.message + zorl::log::render_fields(record.fields));
      }
    }
    return lines;
  }
};

constexpr SkillGate DRIVING{.policy_enabled = true, .ready = true};

// Changes a copy of DRIVING, so a case differs from a driving robot only in the flag it names.
SkillGate with(std::function<void(SkillGate&)> change) {
  SkillGate gate = DRIVING;
  change(gate);
  return gate;
}

TEST_F(SkillRequests, AppliedInTheirFixedOrder) {
  const std::uint32_t GP = SKILL_BIT_GROUND_PICK, SIT = SKILL_BIT_SIT_TOGGLE;
  const std::uint32_t WAVE = skill_bit(0), HOP = skill_bit(1), STAND_TEST = skill_bit(2);
  const std::string ignored = "skill request ignored: the policy is not driving";
  struct Case {
    const char* label;
    bool bare;
    SkillGate gate;
    std::uint32_t bits;
    // Compared in order and in full. An empty list means that the request passes without a word,
    // as for a ground pick while fallen.
    std::vector<std::string> lines;
    // Defaults to a function that does nothing, so the loop below can call it without a test for
    // empty.
    std::function<void(PolicyController&)> before = [](PolicyController&) {};
    std::function<void(const PolicyController&)> check = [](const PolicyController&) {};
  };
  // The expected lines follow the order of handling: ground pick, sit toggle, then skills from the
  // lowest index up. The walk-alone case shows all three, since GP, SIT and WAVE are each refused
  // in that order; its skill appears as 0 because there is no entry to take a name from.
  const std::vector<Case> cases = {
      {"policy disabled",
       false,
       with([](SkillGate& g) { g.policy_enabled = false; }),
       GP | SIT | WAVE,
       {ignored}},
      {"not Ready", false, with([](SkillGate& g) { g.ready = false; }), GP | WAVE, {ignored}},
      {"sitting down before power-off",
       false,
       with([](SkillGate& g) { g.sit_down_running = true; }),
       SIT,
       {ignored}},
      {"ground pick while fallen", false, with([](SkillGate& g) { g.fallen = true; }), GP, {}},
      {"manual recovery lets stand_test alone through",
       false,
       with([](SkillGate& g) { g.manual_recovery = true; }),
       GP | SIT | WAVE | STAND_TEST,
       {"skill started skill=stand_test"},
       [](PolicyController&) {},
       [](const PolicyController& c) {
         // The ground pick, the sit toggle and the wave were asked for too, but leave no trace in
         // the state and no line in the log.
         EXPECT_EQ(c.sit_state(), policy::SitState::standing);
         EXPECT_FALSE(c.ground_pick_running());
         EXPECT_TRUE(c.stand_test_running());
       }},
      {"ground pick before a skill",
       false,
       DRIVING,
       GP | WAVE,
       {"skill started skill=ground_pick",
        "skill refused skill=wave reason=a ground pick is running"},
       [](PolicyController&) {},
       [](const PolicyController& c) {
         EXPECT_TRUE(c.ground_pick_running());
         // Phase 0.0 is the very start of the move: no tick has advanced it, yet it already blocks
         // the wave asked for in the same call.
         EXPECT_EQ(c.ground_pick_phase(), 0.0);
       }},
      {"ground pick already running",
       false,
       DRIVING,
       GP,
       {"skill refused skill=ground_pick reason=ground pick already running"},
       [](PolicyController& c) { c.set_ground_pick(true, 0.25); }},
      {"the lower index first",
       false,
       DRIVING,
       WAVE | STAND_TEST,
       {"skill started skill=wave",
        "skill refused skill=stand_test reason=a scripted move is already running"},
       [](PolicyController&) {},
       [](const PolicyController& c) { EXPECT_EQ(c.scripted_move().skill, 0u); }},
      {"a chained skill takes over in the same tick",
       false,
       DRIVING,
       WAVE | HOP,
       {"skill started skill=wave", "skill started skill=hop"},
       [](PolicyController&) {},
       [](const PolicyController& c) {
         // Index 1 with 1.0 s left is the hop at its full length. The wave, built with 2.0 s, had
         // started just before and was replaced, because the hop is chained.
         EXPECT_EQ(c.scripted_move().skill, 1u);
         EXPECT_EQ(c.scripted_move().remaining_s, 1.0);
       }},
      {"a chained skill asked again while it runs",
       false,
       DRIVING,
       HOP,
       {},
       [](PolicyController& c) { ASSERT_EQ(c.start_skill(1), true); },
       [](const PolicyController& c) { EXPECT_EQ(c.scripted_move().chain_window_s, 0.15); }},
      {"sit while standing",
       false,
       DRIVING,
       SIT,
       {"sit toggle direction=sit"},
       [](PolicyController&) {},
       [](const PolicyController& c) { EXPECT_EQ(c.sit_state(), policy::SitState::sitting); }},
      {"stand while sitting",
       false,
       DRIVING,
       SIT,
       {"sit toggle direction=stand"},
       [](PolicyController& c) { c.set_sit_state(policy::SitState::sitting); },
       [](const PolicyController& c) {
         EXPECT_EQ(c.sit_state(), policy::SitState::rising);
         // No tick has run since the toggle, so the whole rise is still ahead.
         EXPECT_EQ(c.rise_remaining_s(), c.tuning().rise_duration_s);
       }},
      {"walk alone",
       true,
       DRIVING,
       GP | SIT | WAVE,
       {"skill refused skill=ground_pick reason=no ground-pick policy loaded",
        "sit toggle refused reason=no sitstand policy loaded",
        "skill refused skill=0 reason=no such skill on this robot"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new controller for each case, since a move started in one would refuse requests in the
    // next.
    auto controller = this->controller(c.bare);
    ASSERT_TRUE(controller);
    // Runs before the capture opens, so preparing a running move adds no lines. The repeated hop
    // is started here, and asking again then logs nothing but leaves a chain window of 0.15 s.
    c.before(*controller);
    intents_.skill_bits.store(c.bits);
    zorl::log::Capture capture;
    apply_skill_requests(intents_, c.gate, controller);
    EXPECT_EQ(rendered(capture), c.lines);
    // Holds for ignored and refused requests as well: a bit left behind would be acted on in a
    // later tick.
    EXPECT_EQ(intents_.skill_bits.load(), 0u) << "every bit is taken at once";
    c.check(*controller);
  }
}

TEST_F(SkillRequests, NoControllerIgnoresTheRequests) {
  std::optional<PolicyController> none;
  intents_.skill_bits.store(SKILL_BIT_GROUND_PICK | skill_bit(3));
  zorl::log::Capture capture;
  apply_skill_requests(intents_, DRIVING, none);
  // The first call took the bits, so this one finds none and stays silent. A single line for both
  // calls proves it, and also that two bits share one line.
  apply_skill_requests(intents_, DRIVING, none);
  EXPECT_EQ(rendered(capture),
            (std::vector<std::string>{"skill request ignored: the policy is not driving"}));
}

TEST_F(SkillRequests, SitToggleThreeTicksInARow) {
  // Must be set before walking() builds the loop, or the toggle would be refused for want of a
  // sitstand policy.
  params_.policy.sitstand = model("sitstand.onnx", 0.3f);
  auto loop = walking();
  zorl::log::Capture capture;
  for (int i = 0; i < 3; ++i) {
    // Set again for each tick, because the tick before has consumed it. The states run from
    // standing to sitting to rising, and the third toggle meets the unfinished rise and is
    // refused.
    intents_.skill_bits.fetch_or(SKILL_BIT_SIT_TOGGLE);
    loop.tick();
  }
  EXPECT_EQ(rendered(capture), (std::vector<std::string>{
                                   "sit toggle direction=sit",
                                   "sit toggle direction=stand",
                                   "sit toggle refused reason=already standing up",
                               }));
  EXPECT_EQ(behaviour(), "rise");
}

TEST_F(SkillRequests, SkillWhileHomingIsGoneAfterTheRamp) {
  params_.policy.skill = {skill("wave", 0.4f, 2.0)};
  auto loop = this->loop();
  ASSERT_TRUE(loop.start());
  intents_.set_policy_enabled(true);
  loop.tick();
  // Guards the premise: the request below has to arrive while the loop is homing, not once it is
  // driving.
  ASSERT_EQ(loop.policy().mode(), MotionMode::homing);
  zorl::log::Capture capture;
  intents_.skill_bits.fetch_or(skill_bit(0) | SKILL_BIT_GROUND_PICK);
  // Enough ticks to finish the ramp and reach the walk. Had the wave's bit survived homing, the
  // skill would start within them; the single ignored line shows that both bits were dropped
  // together in one tick.
  ticks(loop, 102);
  EXPECT_EQ(capture.with_message("skill request ignored: the policy is not driving").size(), 1u);
  EXPECT_TRUE(capture.with_message("skill started").empty());
  EXPECT_EQ(behaviour(), "walk");
}

}  // namespace
}  // namespace gaitd::control::test
