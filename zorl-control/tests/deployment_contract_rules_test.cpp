/*
 * Pins what contract parsing accepts, what it refuses and the values it derives. Most tests pass a
 * table to run(), which applies each row's edits to the walk contract; an empty error text means
 * it must parse, and a check may then look at the result. Presets such as kGroundPick turn the
 * walk contract into another kind, and the edits added to them each probe one rule. Refusals are
 * compared by their full text, so rewording a message fails here. The last two tests call the
 * clamp and the helper functions directly.
 */
#include "zorl_control/deployment/deployment_contract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "deployment_contract_cases.hpp"

namespace zorl_control::deployment {
namespace {

using namespace contract_cases;

TEST(DeploymentContract, RollerAndBallKickRules) {
  // One text covers mode, slot and range, so the row name in the trace is what tells the failing
  // rule.
  const std::string kRoller = "roller contract has unexpected mode, slot or heading range";
  const std::string kKick =
      "ball kick requires zero head/body padding and its constant twist command";
  // The sideways range has to be written as floating-point zeros: [0, 0] is refused, while [-0.0,
  // 0.0] passes because the sign of zero does not matter.
  run({
      {"swizzle", kSwizzle, "",
       [](const DeploymentContract& c) {
         // A swizzle contract stays in the walk slot, whereas the crouch preset is refused there.
         EXPECT_EQ(c.slot, "walk");
         EXPECT_EQ(c.roller_execution, (RollerExecution{0.5, 0.6, 0.8}));
         // The row that widens this range to 1.0 is refused, so the heading limits are fixed for
         // this mode and not merely read.
         EXPECT_EQ(c.command_ranges[RANGE_ANG_VEL_Z], (CommandRange{-0.5, 0.5}));
       }},
      {"swizzle sideways range as integer zeros",
       kSwizzle + Edits{set("commands.twist.ranges.lin_vel_y", "[0, 0]")}, kRoller},
      {"swizzle sideways range as negative zero",
       kSwizzle + Edits{set("commands.twist.ranges.lin_vel_y", "[-0.0, 0.0]")}, ""},
      {"swizzle heading range",
       kSwizzle + Edits{set("commands.twist.ranges.ang_vel_z", "[-1.0, 1.0]")}, kRoller},
      {"swizzle not in roller mode", kSwizzle + Edits{erase("robot_mode")}, kRoller},
      {"swizzle in the ground-pick slot", kSwizzle + Edits{set("slot", R"("ground_pick")")},
       kRoller},
      {"roller crouch in the walk slot", kRollerCrouch + Edits{set("slot", R"("walk")")}, kRoller},

      {"ball kick generating its head command",
       kBallKick +
           Edits{set("observations.terms.head_command.func.callable", R"("q.generated_commands")")},
       kKick},
      {"ball kick padding its twist",
       kBallKick +
           Edits{set("observations.terms.command.func.callable", R"("q.zero_command_padding")")},
       kKick},
      {"ball kick commands", kBallKick, "",
       [](const DeploymentContract& c) {
         EXPECT_TRUE(c.head_padding);
         EXPECT_TRUE(c.body_padding);
         // The first three ranges belong to the twist and stay open at -1 to 1.
         for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.command_ranges[i], (CommandRange{-1, 1}));
         // The remaining ranges belong to the padded head and body commands, which are constant
         // zero, so both limits are 0.
         for (std::size_t i = 3; i < COMMAND_RANGE_COUNT; ++i)
           EXPECT_EQ(c.command_ranges[i], (CommandRange{0, 0}));
       }},
  });
}

// Three kinds of refusal are kept apart. An absent or non-array actuator list is a missing
// actuator, while an array with no entry or two entries gets the parameter file text. P has to be
// a whole number from 1 to 32: 12.0 is read as 12, while 12.5, 0, 33 and -4 are invalid, and an
// absent P has its own text.
TEST(DeploymentContract, ServoActuator) {
  const std::string kFile = "unsupported ZO1910 BAM parameter file";
  const std::string kP = "invalid BAM firmware P";
  // The supported digest in uppercase must be refused, which pins a case-sensitive comparison.
  std::string upper(SUPPORTED_BAM_PARAMETER_SHA256);
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  run({
      {"no actuators", {erase("model.actuators")}, "missing BAM actuator"},
      {"actuators as an object", {set("model.actuators", "{}")}, "missing BAM actuator"},
      {"two actuators", {set("model.actuators.1", "{}")}, kFile},
      {"no actuator", {set("model.actuators", "[]")}, kFile},
      {"another parameter file",
       {set("model.actuators.0.parameter_file.sha256",
            R"("0000000000000000000000000000000000000000000000000000000000000000")")},
       kFile},
      {"parameter file digest in uppercase",
       {set("model.actuators.0.parameter_file.sha256", "\"" + upper + "\"")},
       kFile},
      {"P written 12.0",
       {set("model.actuators.0.kp_fw", "12.0")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.bam_kp_fw, 12); }},
      {"P 1",
       {set("model.actuators.0.kp_fw", "1")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.bam_kp_fw, 1); }},
      {"P 32",
       {set("model.actuators.0.kp_fw", "32")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.bam_kp_fw, 32); }},
      {"P 12.5", {set("model.actuators.0.kp_fw", "12.5")}, kP},
      {"P 0", {set("model.actuators.0.kp_fw", "0")}, kP},
      {"P 33", {set("model.actuators.0.kp_fw", "33")}, kP},
      {"P -4", {set("model.actuators.0.kp_fw", "-4")}, kP},
      {"P missing", {erase("model.actuators.0.kp_fw")}, "missing finite BAM firmware P"},
  });
}

// Four head ranges are required and a fifth is ignored, even when inverted like [5, 4]. A missing
// range or one of the wrong length, a limit that is not a number, and a lower limit above the
// upper each have their own text. The ramp is lenient: -1 is kept as given, and the text "fast"
// falls back to 2 s.
TEST(DeploymentContract, CommandRangesAndTwistTiming) {
  run({
      {"non-walk contract ignores its twist ranges",
       kStandTask + Edits{set("commands.twist.ranges", R"({"lin_vel_x": [2, 1]})")}, "",
       [](const DeploymentContract& c) {
         // The inverted [2, 1] in this row would be refused in a walk contract; for a stand task
         // it is not read, and the twist gets -1 to 1.
         for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.command_ranges[i], (CommandRange{-1, 1}));
         EXPECT_EQ(c.command_ranges[RANGE_HEAD_POSE], (CommandRange{-0.7, 0.7}));
       }},
      {"walk without a forward range",
       {erase("commands.twist.ranges.lin_vel_x")},
       "missing command range"},
      {"twist range of three",
       {set("commands.twist.ranges.ang_vel_z", "[-1, 0, 1]")},
       "missing command range"},
      {"three head ranges", {erase("commands.head_pose.ranges.3")}, "missing command range"},
      {"no body ranges", {erase("commands.body_pose")}, "missing command range"},
      {"extra head ranges are ignored", {set("commands.head_pose.ranges.4", "[5, 4]")}, ""},
      {"inverted head range",
       {set("commands.head_pose.ranges.1", "[0.5, -0.5]")},
       "invalid command range"},
      {"lower limit as text",
       {set("commands.head_pose.ranges.1", R"(["a", 0.5])")},
       "missing finite command lower limit"},
      {"upper limit null",
       {set("commands.body_pose.ranges.5", "[0, null]")},
       "missing finite command upper limit"},
      {"padded body needs no ranges",
       {erase("commands.body_pose"),
        set("observations.terms.body_command",
            R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 6}})")},
       "",
       [](const DeploymentContract& c) {
         EXPECT_TRUE(c.body_padding);
         // Once the body command is padding, its ranges may be absent and all six become zero.
         for (std::size_t i = 0; i < 6; ++i)
           EXPECT_EQ(c.command_ranges[RANGE_BODY_POSE + i], (CommandRange{0, 0}));
       }},
      {"negative ramp used as given",
       {set("commands.twist.ramp_s", "-1")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.twist_ramp_s, -1.0); }},
      {"ramp defaults to 2 s",
       {set("commands.twist.ramp_s", R"("fast")")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.twist_ramp_s, 2.0); }},
      {"walk keeps its period",
       {set("commands.twist.period", "0")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.twist_period_s, 0.0); }},
  });
}

TEST(DeploymentContract, GroundPickCycle) {
  const std::string kCycle = "ground pick requires a phase command and positive cycle period";
  run({
      {"period_s 2.0", kGroundPick, "",
       [](const DeploymentContract& c) {
         EXPECT_EQ(c.slot, "ground_pick");
         EXPECT_EQ(c.twist_period_s, 2.0);
         // As with the stand task, the twist ranges are -1 to 1 whatever the contract lists.
         for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(c.command_ranges[i], (CommandRange{-1, 1}));
       }},
      {"period 0",
       kGroundPick + Edits{erase("commands.twist.period_s"), set("commands.twist.period", "0")},
       kCycle},
      {"no period", kGroundPick + Edits{erase("commands.twist.period_s")}, kCycle},
      {"period as text", kGroundPick + Edits{set("commands.twist.period_s", R"("2")")}, kCycle},
      {"not a phase command",
       kGroundPick +
           Edits{set("commands.twist.class_type.callable", R"("q.UniformVelocityCommand")")},
       kCycle},
      {"period wins over period_s", kGroundPick + Edits{set("commands.twist.period", "3.0")},
       "ground pick period differs from training"},
      {"trained period differs",
       kGroundPick + Edits{set("required_policy_settings.ground_pick_period", "2.5")},
       "ground pick period differs from training"},
      {"trained period missing",
       kGroundPick + Edits{erase("required_policy_settings.ground_pick_period")},
       "missing finite required ground pick period"},
      {"generic ground pick needs no trained period",
       kGroundPick + kGenericAdapter + Edits{erase("required_policy_settings.ground_pick_period")},
       ""},
  });
}

TEST(DeploymentContract, ClampLimitsEachValueToItsRange) {
  auto contract = DeploymentContract::parse(walk_contract());
  ASSERT_TRUE(contract) << contract.error().text;
  // NaN stands in for a bad head value, to show what the clamp does with it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  //                         head                    twist              body
  const CommandValues in = {5.0, -0.6, nan, 0.1, 3.0, -3.0, 0.5, 1.0, -1.0, 0.25};

  // With false the three twist values pass through untouched, while head and body are still
  // limited.
  CommandValues free_twist = contract->clamp_command(in, false);
  EXPECT_EQ(free_twist[0], 0.7);
  EXPECT_EQ(free_twist[1], -0.5);
  // NaN comes out as NaN, so a caller cannot count on the clamp to remove it.
  EXPECT_TRUE(std::isnan(free_twist[2]));
  EXPECT_EQ(free_twist[3], 0.1);
  EXPECT_EQ(free_twist[4], 3.0);
  EXPECT_EQ(free_twist[5], -3.0);
  EXPECT_EQ(free_twist[6], 0.5);
  // Body values take body ranges 2, 3 and 4.
  EXPECT_EQ(free_twist[7], 0.1);
  // The body input -1.0 is raised to its lower limit of -0.2, while 0.25 below is already in range
  // and stays.
  EXPECT_EQ(free_twist[8], -0.2);
  EXPECT_EQ(free_twist[9], 0.25);

  // With true the twist is limited as well: 3.0 falls to 0.8, -3.0 rises to -0.3, and 0.5 is
  // unchanged.
  CommandValues limited = contract->clamp_command(in, true);
  EXPECT_EQ(limited[4], 0.8);
  EXPECT_EQ(limited[5], -0.3);
  EXPECT_EQ(limited[6], 0.5);
}

TEST(DeploymentContract, HelperRules) {
  struct ZerosCase {
    const char* json;
    bool zeros;
  };
  for (const ZerosCase& c : std::initializer_list<ZerosCase>{{"[0, 0, 0]", true},
                                                             {"[0.0, -0, -0.0]", true},
                                                             {"[0, 0]", false},
                                                             {"[0, 0, 0, 0]", false},
                                                             {"[0, \"0\", 0]", false},
                                                             {"[0, 0, 1e-300]", false},
                                                             {"{}", false}}) {
    // Exactly three numeric zeros are required. Integer form and sign do not matter, but the text
    // "0" is no number and 1e-300 is not rounded to zero.
    EXPECT_EQ(is_three_zeros(parse_or_die(c.json)), c.zeros) << c.json;
  }

  // A numeric period takes precedence over period_s.
  EXPECT_EQ(twist_period(parse_or_die(R"({"commands": {"twist": {"period": 3, "period_s": 2}}})")),
            3.0);
  // A period given as text is skipped without an error, so period_s supplies the value.
  EXPECT_EQ(
      twist_period(parse_or_die(R"({"commands": {"twist": {"period": "3", "period_s": 2}}})")),
      2.0);
  EXPECT_EQ(twist_period(parse_or_die(R"({"commands": {"twist": {}}})")), std::nullopt);

  // JSON text cannot express infinity, so the value is built directly. The second argument only
  // names the number in the error text.
  auto inf = finite_number(json::Value(std::numeric_limits<double>::infinity()), "x");
  ASSERT_FALSE(inf);
  EXPECT_EQ(inf.error().text, "missing finite x");
  EXPECT_EQ(finite_number(parse_or_die("-7"), "x"), -7.0);
}

}  // namespace
}  // namespace zorl_control::deployment
