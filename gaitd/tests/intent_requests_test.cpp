/*
 * Checks how an operator's request is judged before it reaches the control loop. A bus phase is
 * first classed as ready or not, and that verdict, together with the deployment error, decides
 * whether an action is refused and with which text. A named skill then becomes one bit in a shared
 * word, where requests gather until they are taken out together. The cases are mostly tables, and
 * each row names the input that failed.
 */
#include "gaitd/intent_requests.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The match is exact and case-sensitive. An empty or missing phase does not count as not ready, so
// a report without a phase blocks nothing.
TEST(BusNotReadyPhase, OnlyTheThreeStartupPhases) {
  struct Case {
    std::optional<std::string_view> phase;
    bool not_ready;
  };
  const Case cases[] = {
      {"configuring_bus", true}, {"waiting_for_bus", true},  {"configuration_error", true},
      {"running", false},        {"Waiting_for_bus", false}, {"", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gaitd::intents::bus_not_ready_phase(c.phase), c.not_ready)
        << (c.phase ? *c.phase : "<absent>");
  }
}

// The rows fix the order of the checks. Another bus allows the action even with an error set, and
// a deployment error wins over the bus phase. After that a startup phase refuses, quoting the
// report's error if it is a string; the number 3 falls back to the general text.
TEST(CheckActionAllowed, RefusesWhileTheNativeBusOrItsDeploymentIsNotReady) {
  using json::Object;
  using json::Value;
  const std::string broken = "x";
  struct Case {
    std::string what;
    bool native_bus;
    const std::string* deployment_error;
    std::optional<Value> bus_report;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"other bus", false, &broken, Value(Object{{"phase", "waiting_for_bus"}}), std::nullopt},
      {"deployment error", true, &broken, Value(Object{{"phase", "waiting_for_bus"}}),
       "模型部署配置不可用，采集继续；动作未接受：x"},
      {"waiting with error", true, nullptr,
       Value(Object{{"phase", "waiting_for_bus"}, {"error", "e"}}),
       "固件总线尚未就绪：e；请在恢复后重新按键"},
      {"configuring", true, nullptr, Value(Object{{"phase", "configuring_bus"}}),
       "固件尚未完成总线初始化，请等待启动完成后重新按键"},
      {"error not a text", true, nullptr,
       Value(Object{{"phase", "configuration_error"}, {"error", 3}}),
       "固件尚未完成总线初始化，请等待启动完成后重新按键"},
      {"running", true, nullptr, Value(Object{{"phase", "running"}, {"error", "e"}}), std::nullopt},
      {"phase not a text", true, nullptr, Value(Object{{"phase", 1}}), std::nullopt},
      {"no phase", true, nullptr, Value(Object{{"error", "e"}}), std::nullopt},
      {"report not an object", true, nullptr, Value("waiting_for_bus"), std::nullopt},
      {"empty report", true, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // An absent report is passed as a null pointer, which must allow the action.
    const json::Value* report = c.bus_report ? &*c.bus_report : nullptr;
    EXPECT_EQ(gaitd::intents::check_action_allowed(c.native_bus, c.deployment_error, report),
              c.refusal)
        << c.what;
  }
}

// Bit 0 is the ground pick, bit 1 the sit-stand slot, and the configured skill at position i takes
// bit i + 2. So sit_toggle at position 2 gives bit 4, or 16, when no slot is loaded.
TEST(RequestSkillByName, RaisesTheBitOfTheSlotOrConfiguredSkill) {
  std::vector<std::string> skills = {"wave", "bow", "sit_toggle"};
  // Fills positions 3 to 30. Position 29 takes bit 31, the last of the 32-bit word, so skill30 is
  // the first name that does not fit.
  for (int i = 3; i < 31; ++i) skills.push_back("skill" + std::to_string(i));
  struct Case {
    std::string name;
    bool ground_pick_loaded;
    bool sitstand_loaded;
    bool accepted;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"ground_pick", true, false, true, 1},
      {"ground_pick", false, false, false, 0},
      {"sit_toggle", false, true, true, 2},
      // No sit-stand slot: the configured skill of that name serves.
      {"sit_toggle", false, false, true, 4u << 2},
      {"wave", true, true, true, 4},
      {"bow", false, false, true, 8},
      {"skill29", false, false, true, 4u << 29},
      // Position 30 has no bit: refused rather than accepted and lost.
      {"skill30", false, false, false, 0},
      {"Wave", false, false, false, 0},
      {"", false, false, false, 0},
  };
  for (const auto& c : cases) {
    // Fresh for each row, since accepted requests add up.
    gaitd::Intents intents;
    const gaitd::intents::SkillChoices choices{c.ground_pick_loaded, c.sitstand_loaded, skills};
    EXPECT_EQ(gaitd::intents::request_skill(intents, choices, c.name), c.accepted) << c.name;
    EXPECT_EQ(intents.skill_bits.load(), c.bits) << c.name;
  }
}

TEST(RequestSkillByName, RequestsBetweenTicksAllRemain) {
  const std::vector<std::string> skills = {"wave", "bow"};
  gaitd::Intents intents;
  const gaitd::intents::SkillChoices choices{true, false, skills};
  EXPECT_TRUE(gaitd::intents::request_skill(intents, choices, "bow"));
  EXPECT_TRUE(gaitd::intents::request_skill(intents, choices, "ground_pick"));
  EXPECT_TRUE(gaitd::intents::request_skill(intents, choices, "bow"));
  // Asking for bow twice sets its bit once, giving 1 | 8 = 9. The exchange reads and clears in one
  // step, so no request can slip in between.
  EXPECT_EQ(intents.skill_bits.exchange(0), 1u | 8u);
}

}  // namespace
