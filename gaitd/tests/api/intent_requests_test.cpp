/*
 * Calls the intent functions directly, with no socket and no control loop, to check how a client's
 * request becomes something the loop can pick up. Each test builds a SharedState holding what the
 * robot reports (bus phase, deployment error, configured models) and, where needed, an Intents
 * object that receives the result. A notification line is parsed into an rpc::Method, and `apply`
 * writes it to its intent. Skill requests also pass through `check_action_allowed`, which can
 * refuse them from the shared state, and `request_skill`, which turns a name into a bit. The
 * models must be published before a skill is requested, because the bit depends on the skill's
 * position in that list.
 */
#include "gaitd/api/intent_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using json::Object;
using json::Value;
using zorl_control::policy::ConfiguredModels;

// The bus protocol is the only parameter changed from its default, and the installed set is
// reported as absent, so a test depends on nothing installed on the machine.
std::shared_ptr<gaitd::SharedState> shared_state(gaitd_params::BusProtocol protocol) {
  gaitd::SharedStateInputs inputs{.read_installed_set = [] { return std::nullopt; }};
  inputs.params.bus.protocol = protocol;
  return gaitd::SharedState::create(std::move(inputs)).value();
}

// Feetech is the protocol for which the readiness checks apply; with dynamixel the same reports
// are ignored, as the first case of the CheckActionAllowed test shows.
std::shared_ptr<gaitd::SharedState> native_bus() {
  return shared_state(gaitd_params::BusProtocol::feetech);
}

// A notification line as the connection server reads it.
rpc::Method notification(std::string_view line) {
  // Callers must pass a well-formed line of a known method, since the parsed values are used
  // straight after each check.
  auto request = rpc::Request::read(line);
  EXPECT_TRUE(request.has_value()) << line;
  auto method = rpc::Method::from_request(*request);
  EXPECT_TRUE(method.has_value()) << line;
  return *method;
}

// The match is exact, including case. An absent or unknown phase counts as ready, so a new startup
// phase does not block actions until it is added to the function.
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

// The refusals have an order. Another bus protocol allows the action at once; then a deployment
// error refuses it, whatever the bus says; only then does the bus phase count.
TEST(CheckActionAllowed, RefusesWhileTheNativeBusOrItsDeploymentIsNotReady) {
  struct Case {
    std::string what;
    bool native_bus;
    std::optional<std::string> deployment_error;
    std::optional<Value> bus_report;
    std::optional<std::string> refusal;
  };
  // The refusals are shown to users in Chinese. They say that the deployment configuration is
  // unavailable, that the bus is not ready for the given reason, or that bus setup has not
  // finished. An error that is not text falls back to the last of these. An error reported while
  // the phase is "running" refuses nothing, and neither does a report whose phase cannot be read
  // as text.
  const Case cases[] = {
      {"other bus", false, "x", Value(Object{{"phase", "waiting_for_bus"}}), std::nullopt},
      {"deployment error", true, "x", Value(Object{{"phase", "waiting_for_bus"}}),
       "模型部署配置不可用，采集继续；动作未接受：x"},
      {"waiting with error", true, std::nullopt,
       Value(Object{{"phase", "waiting_for_bus"}, {"error", "e"}}),
       "固件总线尚未就绪：e；请在恢复后重新按键"},
      {"configuring", true, std::nullopt, Value(Object{{"phase", "configuring_bus"}}),
       "固件尚未完成总线初始化，请等待启动完成后重新按键"},
      {"error not a text", true, std::nullopt,
       Value(Object{{"phase", "configuration_error"}, {"error", 3}}),
       "固件尚未完成总线初始化，请等待启动完成后重新按键"},
      {"running", true, std::nullopt, Value(Object{{"phase", "running"}, {"error", "e"}}),
       std::nullopt},
      {"phase not a text", true, std::nullopt, Value(Object{{"phase", 1}}), std::nullopt},
      {"no phase", true, std::nullopt, Value(Object{{"error", "e"}}), std::nullopt},
      {"report not an object", true, std::nullopt, Value("waiting_for_bus"), std::nullopt},
      {"empty report", true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto shared = shared_state(c.native_bus ? gaitd_params::BusProtocol::feetech
                                            : gaitd_params::BusProtocol::dynamixel);
    // Values are set only when the case has them, so "empty report" tests a state in which no
    // report was ever published.
    if (c.deployment_error) shared->deployment_error.emplace(*c.deployment_error);
    if (c.bus_report) shared->bus_report.emplace(*c.bus_report);
    // nullopt means the action is allowed; otherwise the whole message is compared.
    EXPECT_EQ(gaitd::intents::check_action_allowed(*shared), c.refusal) << c.what;
  }
}

// Bit 0 is the ground pick slot, bit 1 the sit-stand slot, and the configured skill at position i
// has bit i + 2, written here as 4u << i.
TEST(RequestSkillByName, RaisesTheBitOfTheSlotOrConfiguredSkill) {
  std::vector<std::string> skills = {"wave", "bow", "sit_toggle"};
  // Adds 28 names to the three above, 31 in all, so that skillN sits at position N and the list
  // runs one past the last position that has a bit.
  for (int i = 3; i < 31; ++i) skills.push_back("skill" + std::to_string(i));
  struct Case {
    std::string name;
    bool ground_pick_loaded;
    bool sitstand_loaded;
    bool accepted;
    std::uint32_t bits;
  };
  // "bow" is at position 1, so 4u << 1 = 8. "skill29" gives 4u << 29, bit 31, the top of a 32-bit
  // word. "sit_toggle" means the slot, bit 1, when that is loaded and otherwise the skill at
  // position 2, 4u << 2 = 16. "ground_pick" is not in the list, so without its slot there is
  // nothing to fall back to.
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
    // Fresh state and intents for each case, because bits add up and would carry over into the
    // next one.
    auto shared = native_bus();
    ConfiguredModels models{.skills = skills};
    if (c.ground_pick_loaded) models.ground_pick = "pick.onnx";
    if (c.sitstand_loaded) models.sitstand = "sitstand.onnx";
    shared->models.emplace(std::move(models));
    gaitd::Intents intents;
    EXPECT_EQ(gaitd::intents::request_skill(*shared, intents, c.name), c.accepted) << c.name;
    // Checked for refusals too: a refused name must leave no bit behind.
    EXPECT_EQ(intents.skill_bits.load(), c.bits) << c.name;
  }
}

// Requests are ORed into one word, so a later one does not replace an earlier one, and the same
// skill asked for twice is still one bit.
TEST(RequestSkillByName, RequestsBetweenTicksAllRemain) {
  auto shared = native_bus();
  shared->models.emplace(ConfiguredModels{.ground_pick = "pick.onnx", .skills = {"wave", "bow"}});
  gaitd::Intents intents;
  EXPECT_TRUE(gaitd::intents::request_skill(*shared, intents, "bow"));
  EXPECT_TRUE(gaitd::intents::request_skill(*shared, intents, "ground_pick"));
  EXPECT_TRUE(gaitd::intents::request_skill(*shared, intents, "bow"));
  // Bit 0 for the ground pick and 8 for "bow" at position 1. The exchange reads and clears in one
  // step, so a request arriving at that moment is either in this value or kept for the next.
  EXPECT_EQ(intents.skill_bits.exchange(0), 1u | 8u);
}

TEST(ApplyNotification, EachMethodReachesItsIntent) {
  auto shared = native_bus();
  shared->models.emplace(ConfiguredModels{.skills = {"wave", "bow"}});
  gaitd::Intents intents;
  const auto apply = [&](std::string_view line) {
    gaitd::intents::apply(*shared, intents, notification(line));
  };
  // Taken as received: limits are the loop's.
  apply(R"({"jsonrpc":"2.0","method":"robot.move","params":{"vx":9.5,"vy":-1,"vyaw":0.25}})");
  // The head angles come as a plain array, while the other methods here use named members.
  apply(R"({"jsonrpc":"2.0","method":"robot.head","params":[0.1,0.2,0.3,0.4]})");
  apply(R"({"jsonrpc":"2.0","method":"robot.pose","params":{"z":0.02,"pitch":-0.1}})");
  apply(R"({"jsonrpc":"2.0","method":"robot.mouth","params":{"open":3}})");
  apply(R"({"jsonrpc":"2.0","method":"robot.sound","params":{"tag":"chirp"}})");
  // A held sound takes another way than a plain one: it shows up in the hold state and not in the
  // list of sounds, which below holds only the chirp.
  apply(R"({"jsonrpc":"2.0","method":"robot.sound","params":{"tag":"wheee","hold":true}})");
  apply(R"({"jsonrpc":"2.0","method":"robot.do","params":{"skill":"bow"}})");
  const auto view = intents.read();
  EXPECT_EQ(view.vx, 9.5);
  EXPECT_EQ(view.vy, -1.0);
  EXPECT_EQ(view.vyaw, 0.25);
  EXPECT_EQ(view.head, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(view.pose.z, 0.02);
  EXPECT_EQ(view.pose.pitch, -0.1);
  EXPECT_TRUE(view.pose.active);  // the record's default
  EXPECT_EQ(view.mouth, 3.0);
  // The tag has become a number by now; "chirp" is 4.
  EXPECT_EQ(intents.take_sounds(), (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(intents.hold_state(), gaitd::HoldState::Fresh);
  EXPECT_EQ(intents.skill_bits.load(), 8u);

  apply(R"({"jsonrpc":"2.0","method":"chorale.heard",)"
        R"("params":{"beacon":{"piece":2,"beat":5,"register":90,"id":7,"roster":[]},)"
        R"("from":"r2","age_us":1500}})");
  const auto heard = intents.take_heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].from, "r2");
  EXPECT_EQ(heard[0].age_us, 1500u);
  // The wire member "register" is a keyword in C++, so it is held as `voice_register`.
  EXPECT_EQ(heard[0].beacon.voice_register, 90);
}

// Two different reasons for no effect: "robot.do" is handled here but refused while the bus waits,
// and the other four are not acted on when they arrive as notifications.
TEST(ApplyNotification, OtherMethodsAndRefusedActionsChangeNothing) {
  auto shared = native_bus();
  shared->models.emplace(ConfiguredModels{.skills = {"wave"}});
  shared->bus_report.emplace(Object{{"phase", "waiting_for_bus"}});
  gaitd::Intents intents;
  for (std::string_view line : {
           R"({"jsonrpc":"2.0","method":"robot.do","params":{"skill":"wave"}})",
           R"({"jsonrpc":"2.0","method":"robot.stop"})",
           R"({"jsonrpc":"2.0","method":"robot.relax"})",
           R"({"jsonrpc":"2.0","method":"robot.enable","params":{"on":true}})",
           R"({"jsonrpc":"2.0","method":"robot.theremin","params":{"active":true}})",
       }) {
    gaitd::intents::apply(*shared, intents, notification(line));
  }
  // These intents are what the listed methods might have touched, and all must still hold their
  // starting values.
  EXPECT_EQ(intents.skill_bits.load(), 0u);
  EXPECT_EQ(intents.state.load(), 0u);
  EXPECT_EQ(intents.lifecycle.load(), 0);
  EXPECT_EQ(intents.theremin_request.load(), 0);
  EXPECT_EQ(intents.request_seq.load(), 0u);
  // Once the bus is up, the same notification goes through.
  shared->bus_report.emplace(Object{{"phase", "control"}});
  gaitd::intents::apply(
      *shared, intents,
      notification(R"({"jsonrpc":"2.0","method":"robot.do","params":{"skill":"wave"}})"));
  // 4 is the bit of "wave" at position 0. The skill and the line are the same as before, so the
  // bus phase alone caused the first refusal.
  EXPECT_EQ(intents.skill_bits.load(), 4u);
}

}  // namespace
