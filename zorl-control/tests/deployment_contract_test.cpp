/*
 * Runs DeploymentContract::parse on contracts and checks either the record it returns or the exact
 * refusal text. The first test reads one full walk contract; the others hand tables to run, where
 * a row holds a name, edits to the contract, the expected error text and sometimes a check on the
 * parsed record. An empty error text means the contract must be accepted. Edit lists are joined
 * with + and later edits win, so kBallKick followed by a slot of kick_right parses as kick_right.
 * Some rows break two rules at once, which also fixes the order in which refusals are reported.
 */
#include "zorl_control/deployment/deployment_contract.hpp"

#include <gtest/gtest.h>

#include "deployment_contract_cases.hpp"

namespace zorl_control::deployment {
namespace {

using namespace contract_cases;

TEST(DeploymentContract, WalkContractBecomesTheRecordTheRuntimeUses) {
  auto contract = DeploymentContract::parse(walk_contract());
  // ASSERT, not EXPECT, because the lines below dereference contract and a refused parse holds no
  // record. On failure the refusal text is printed, which tells which rule the contract broke.
  ASSERT_TRUE(contract) << contract.error().text;
  EXPECT_EQ(contract->task, "Mjlab-Velocity-Rough-Backlash-Quillet");
  EXPECT_EQ(contract->slot, "walk");
  // Fifteen joints in policy order: left leg at 0 to 4, neck and head at 5 to 8, mouth at 9, right
  // leg at 10 to 14. The legs mirror each other, so left_hip_pitch at 2 is -0.46 and
  // right_hip_pitch at 12 is 0.46. The mouth is 0.0 whatever the contract says about it, as
  // JointOrderAndHome shows.
  const io::Joints home = {0.01, -0.08, -0.46, -0.005, 0.45, 0.35,  0.34, 0.0,
                           -0.0, 0.0,   -0.01, 0.08,   0.46, 0.005, -0.45};
  EXPECT_EQ(contract->home, home);
  // The record keeps the trained scale beside the scale to apply, and the two must not be mixed
  // up. Here 0.5 turns into 1.0, while the V2 and generic rows further down apply the trained
  // number itself.
  EXPECT_EQ(contract->training_action_scale, 0.5);
  EXPECT_EQ(contract->applied_action_scale, 1.0);  // adapted: scaled outside the graph
  EXPECT_EQ(contract->action_ema_old_weight, 0.0);
  EXPECT_EQ(contract->twist_ramp_s, 1.5);
  EXPECT_FALSE(contract->twist_period_s);
  EXPECT_FALSE(contract->target_filter_disabled);
  EXPECT_FALSE(contract->head_padding);
  EXPECT_FALSE(contract->body_padding);
  EXPECT_FALSE(contract->roller_execution);
  EXPECT_FALSE(contract->runtime_profile);
  EXPECT_EQ(contract->bam_kp_fw, 12);
  // The limits lie in one flat array and only their position tells them apart: twist at 0 to 2,
  // head at 3 to 6, body at 7 to 12. A new entry in the middle would shift those after it. The
  // first pair is uneven, -0.5 to 0.8, so swapped or mirrored bounds would show up.
  const std::array<CommandRange, COMMAND_RANGE_COUNT> ranges = {{
      {-0.5, 0.8},
      {-0.3, 0.3},
      {-1.2, 1.2},  // twist
      {-0.7, 0.7},
      {-0.5, 0.5},
      {-0.4, 0.4},
      {-0.3, 0.3},  // head
      {-0.01, 0.01},
      {-0.02, 0.02},
      {-0.1, 0.1},
      {-0.2, 0.2},
      {-0.3, 0.3},
      {-0.06, 0.06},  // body
  }};
  EXPECT_EQ(contract->command_ranges, ranges);
}

// The spelling of a number matters for some members and not for others. The control rate is
// compared by value, so 50.0 is as good as 50, but the dimensions must be written as integers, so
// 61.0 and 14.0 are refused. Task and adapter are judged as a pair: the V2 task fails under the
// official adapter and passes once task_adapter changes with it. A missing firmware block gives
// the same refusal as a wrong version.
TEST(DeploymentContract, OnlyContractsForThisRobotAndExport) {
  run({
      {"schema", {set("schema", R"("quillet-deployment-contract/v2")")}, kNotForThisRobot},
      {"control rate 100 is not official", {set("control_hz", "100")}, kNotForThisRobot},
      {"control rate written 50.0 is official", {set("control_hz", "50.0")}, ""},
      {"firmware", {set("target_firmware.version", R"("0.15.2")")}, kNotForThisRobot},
      {"firmware missing", {erase("target_firmware")}, kNotForThisRobot},
      {"unknown task under the official adapter",
       {set("task", R"("Mjlab-Dance-Flat-Quillet")")},
       kNotForThisRobot},
      {"unknown adapter", {set("task_adapter", R"("zo1910-v3")")}, kNotForThisRobot},
      {"V2 task under the official adapter",
       {set("task", R"("Mjlab-Velocity-Flat-Quillet-V2-ZO1910")")},
       kNotForThisRobot},
      {"V2 task under its adapter",
       {set("task", R"("Mjlab-Velocity-Flat-Quillet-V2-ZO1910")"),
        set("task_adapter", R"("zo1910-v2")")},
       "",
       [](const DeploymentContract& c) {
         EXPECT_EQ(c.slot, "walk");
         // The same trained scale of 0.5 gives 1.0 under the official adapter, so this row fails
         // if the choice is made from the slot, which is walk in both cases, instead of from the
         // adapter.
         EXPECT_EQ(c.applied_action_scale, 0.5);  // not adapted: scale as trained
       }},
      {"input written 61.0", {set("input_dim", "61.0")}, kNotForThisRobot},
      {"output written 14.0", {set("output_dim", "14.0")}, kNotForThisRobot},
      {"output 15", {set("output_dim", "15")}, kNotForThisRobot},
      {"normalizer", {set("obs_normalizer", R"("runtime")")}, kNotForThisRobot},
      {"task not a string", kGenericAdapter + Edits{set("task", "7")}, "missing task"},
  });
}

// The slot is found in two ways. Walk, stand, sit-stand and roller tasks get it from the task
// name, while a ball kick names its own slot, which must match its role and be kick_left or
// kick_right. Agreement alone is not enough: walk in both places is still refused, and the
// left-only task may not name kick_right.
TEST(DeploymentContract, SlotComesFromTaskOrFromTheSkillContract) {
  auto slot_is = [](std::string slot) {
    // The inner lambda copies slot. The parameter of slot_is is gone by the time run calls the
    // check, so a capture by reference would dangle.
    return [slot](const DeploymentContract& c) { EXPECT_EQ(c.slot, slot); };
  };
  // Zero is judged differently by the two skills. Roller stand wants its idle command as integer
  // zeros, so [0.0, 0.0, 0.0] is refused, and one extra member in command_contract is refused too.
  // A ball kick accepts its command as [0, 0.0, -0], but an idle of two zeros is refused because
  // the length counts. For roller stand a null slot is the same as being unbound, while any slot
  // name tried here is not.
  run({
      {"sit-stand under the generic adapter",
       kGenericAdapter + Edits{set("task", R"("Mjlab-SitStand-Flat-Quillet")")}, "",
       slot_is("sitstand")},
      {"unmatched task under the generic adapter",
       kGenericAdapter + Edits{set("task", R"("Mjlab-Dance-Flat-Quillet")")},
       "task adapter not supported: Mjlab-Dance-Flat-Quillet"},
      {"stand", kStandTask, "", slot_is("stand")},
      {"roller crouch takes the ground-pick slot", kRollerCrouch, "", slot_is("ground_pick")},

      {"roller stand", kRollerStand, "",
       [](const DeploymentContract& c) {
         EXPECT_EQ(c.slot, "roller_stand");
         // The walk contract leaves roller_execution empty; roller tasks fill it. The crouch
         // carries other numbers, {0.8, 0.5, 0.7}, so the values must follow the task and cannot
         // be one shared constant.
         EXPECT_EQ(c.roller_execution, (RollerExecution{0.5, 0.6, 0.8}));
       }},
      {"roller stand idle as floats",
       kRollerStand + Edits{set("command_contract.idle", "[0.0, 0.0, 0.0]")},
       "roller stand requires its unbound manual zero-command contract"},
      {"roller stand with an extra command member",
       kRollerStand + Edits{set("command_contract.note", R"("x")")},
       "roller stand requires its unbound manual zero-command contract"},
      {"roller stand bound to a slot", kRollerStand + Edits{set("slot", R"("walk")")},
       "roller stand requires its unbound manual zero-command contract"},
      {"roller stand with a null slot", kRollerStand + Edits{set("slot", "null")}, ""},
      {"roller stand on the wrong route",
       kRollerStand + Edits{set("runtime_compatibility.native_runtime.route", R"("policy")")},
       "roller stand requires its unbound manual zero-command contract"},
      {"roller stand with skill settings",
       kRollerStand + Edits{set("required_skill_settings", "{}")},
       "roller stand requires its unbound manual zero-command contract"},

      {"ball kick", kBallKick, "", slot_is("kick_left")},
      {"ball kick right",
       kBallKick + Edits{set("slot", R"("kick_right")"), set("role", R"("kick_right")"),
                         set("required_skill_settings.name", R"("kick_right")")},
       "", slot_is("kick_right")},
      {"ball kick without slot", kBallKick + Edits{erase("slot")}, "missing ball kick slot"},
      {"ball kick role differs", kBallKick + Edits{set("role", R"("kick_right")")},
       "ball kick slot and role must agree on kick_left or kick_right"},
      {"ball kick to another slot",
       kBallKick + Edits{set("slot", R"("walk")"), set("role", R"("walk")")},
       "ball kick slot and role must agree on kick_left or kick_right"},
      {"left-only kick task kicking right",
       kBallKick + Edits{set("task", R"("Mjlab-BallKickLeft-Flat-Backlash-Quillet")"),
                         set("slot", R"("kick_right")"), set("role", R"("kick_right")")},
       "ball kick slot and role must agree on kick_left or kick_right"},
      {"ball kick command zeros in every form",
       kBallKick + Edits{set("required_skill_settings.command", "[0, 0.0, -0]")}, ""},
      {"ball kick without chain", kBallKick + Edits{erase("required_skill_settings.chain")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},
      {"ball kick of one second", kBallKick + Edits{set("required_skill_settings.duration", "1.0")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},
      {"ball kick idle of two zeros", kBallKick + Edits{set("command_contract.idle", "[0, 0]")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},
      {"ball kick unwinding",
       kBallKick + Edits{set("required_skill_settings.unwind", "[0, 0.1, 0]")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},
      {"ball kick with ramped twist", kBallKick + Edits{set("command_contract.twist", R"("ramp")")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},
  });
}

// joint_names is compared as exact text, so a trailing comma or a space after the commas is a
// mismatch even though the names are right. Home values are then found by joint name and not by
// key: head_yaw sits under key 8 but at index 7 in the policy order. A name must therefore occur
// exactly once, and a second left_knee under key 15 is refused. Text such as "-0.46" is not
// converted to a number.
TEST(DeploymentContract, JointOrderAndHome) {
  // Two rows need care. With a null Home under key 1 and key 0 erased, the null Home is reported,
  // because checking follows the joint order and stops at the first bad joint. The mouth escapes
  // these checks: it may appear twice, once without a Home, and home[9] still stays 0.0.
  run({
      {"joint names with a trailing comma",
       {set(
           "onnx_metadata.joint_names",
           R"("left_hip_yaw,left_hip_roll,left_hip_pitch,left_knee,left_ankle,neck_pitch,head_pitch,head_yaw,head_roll,mouth,right_hip_yaw,right_hip_roll,right_hip_pitch,right_knee,right_ankle,")")},
       "policy joint order mismatch"},
      {"joint names with spaces",
       {set(
           "onnx_metadata.joint_names",
           R"("left_hip_yaw, left_hip_roll, left_hip_pitch, left_knee, left_ankle, neck_pitch, head_pitch, head_yaw, head_roll, mouth, right_hip_yaw, right_hip_roll, right_hip_pitch, right_knee, right_ankle")")},
       "policy joint order mismatch"},
      {"joint names in another order",
       {set(
           "onnx_metadata.joint_names",
           R"("left_hip_roll,left_hip_yaw,left_hip_pitch,left_knee,left_ankle,neck_pitch,head_pitch,head_yaw,head_roll,mouth,right_hip_yaw,right_hip_roll,right_hip_pitch,right_knee,right_ankle")")},
       "policy joint order mismatch"},
      {"no joints", {set("model.joints", "{}")}, "missing model joints"},
      {"two left knees",
       {set("model.joints.15", R"({"name": "left_knee", "home_rad": 0.1})")},
       "missing or duplicate Home joint left_knee"},
      {"no head yaw", {erase("model.joints.8")}, "missing or duplicate Home joint head_yaw"},
      {"Home written as text",
       {set("model.joints.3.home_rad", R"("-0.46")")},
       "missing finite joint Home"},
      {"the first joint in order is checked first",
       {set("model.joints.1.home_rad", "null"), erase("model.joints.0")},
       "missing finite joint Home"},
      {"mouth given is not read",
       {set("model.joints.15", R"({"name": "mouth", "home_rad": 0.5})"),
        set("model.joints.16", R"({"name": "mouth"})")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.home[9], 0.0); }},
  });
}

// Absent and null are not the same everywhere. A null clip is accepted, but a null
// action_ema_old_weight is refused although leaving the member out gives 0.0 for an adapted
// contract. Generic contracts get no such default and must state it.
TEST(DeploymentContract, ActionMappingScaleAndEma) {
  // Under the official adapter the inference scale may be missing or marked as baked, yet a value
  // of 0.5 is still refused. Generic contracts must give the scale, and it must not be baked into
  // the graph.
  const std::string kInferenceRefusal = "this profile requires inference scale 1.0, outside ONNX";
  // The trained scale must be above 0; 2.0 passes and 2.5 does not. The EMA weight may be 0.0 or
  // 0.5, but not -0.1 or 1.0, since an old weight of 1.0 would hold the previous output and ignore
  // new actions. These limits are checked before the target filter: an EMA of 1.0 gets this text,
  // while 0.2 on an adapted contract passes here and gets the mapping refusal.
  const std::string kScaleRefusal = "invalid action scale or EMA";
  run({
      {"offset not used",
       {set("actions.joint_pos.use_default_offset", "false")},
       "unsupported action offset/clip"},
      {"offset", {set("actions.joint_pos.offset", "0.1")}, "unsupported action offset/clip"},
      {"offset written 0.0", {set("actions.joint_pos.offset", "0.0")}, ""},
      {"clip", {set("actions.joint_pos.clip", "5")}, "unsupported action offset/clip"},
      {"clip null", {set("actions.joint_pos.clip", "null")}, ""},

      {"official without inference scale", {erase("inference_action_scale")}, ""},
      {"official with inference scale baked",
       {set("inference_action_scale.baked_into_onnx", "true")},
       ""},
      {"generic without inference scale", kGenericAdapter + Edits{erase("inference_action_scale")},
       "missing finite inference scale"},
      {"generic with inference scale baked",
       kGenericAdapter + Edits{set("inference_action_scale.baked_into_onnx", "true")},
       kInferenceRefusal},
      {"inference scale 0.5", {set("inference_action_scale.value", "0.5")}, kInferenceRefusal},
      {"no training scale", {erase("actions.joint_pos.scale")}, "missing finite training scale"},

      {"adapted without EMA",
       {erase("action_ema_old_weight")},
       "",
       [](const DeploymentContract& c) { EXPECT_EQ(c.action_ema_old_weight, 0.0); }},
      {"adapted with EMA null",
       {set("action_ema_old_weight", "null")},
       "missing finite action EMA"},
      {"generic without EMA", kGenericAdapter + Edits{erase("action_ema_old_weight")},
       "missing finite action EMA"},

      {"training scale 2.5", {set("actions.joint_pos.scale", "2.5")}, kScaleRefusal},
      {"training scale 0", {set("actions.joint_pos.scale", "0")}, kScaleRefusal},
      {"EMA 1.0", {set("action_ema_old_weight", "1.0")}, kScaleRefusal},
      {"EMA below 0", kGenericAdapter + Edits{set("action_ema_old_weight", "-0.1")}, kScaleRefusal},
      {"generic: scale 2.0 and EMA 0.5 run as trained",
       kGenericAdapter +
           Edits{set("actions.joint_pos.scale", "2.0"), set("action_ema_old_weight", "0.5")},
       "",
       [](const DeploymentContract& c) {
         // A generic contract has no adaptation step, so 2.0 and 0.5 must reach the record
         // unchanged.
         EXPECT_EQ(c.applied_action_scale, 2.0);
         EXPECT_EQ(c.action_ema_old_weight, 0.5);
       }},
  });
}

TEST(DeploymentContract, TargetFilterOfAdaptedContracts) {
  // Covers the set-up of the filter: required scale, EMA, version, enabled flag, rate and where
  // the filter runs. Types are strict here as well, so version 1.0 and enabled 1 are refused where
  // an integer and a boolean are wanted. An adapted contract with an EMA above zero is refused
  // together with the filter.
  const std::string kMapping = "unsupported current target-filter mapping";
  // Covers the filter strengths. For the head, action_filter.head_alpha,
  // required_policy_settings.head_lowpass and actions.joint_pos.head_alpha must agree; changing
  // any one of them alone gives this refusal. A missing one gets its own "missing finite" text,
  // which tells which of the three places lacks it.
  const std::string kDiffers = "target filter differs from training";
  // The scale to compare with comes from a different member per task: action_scale for walking,
  // ground_pick_action_scale for ground pick, runtime_action_scale for roller stand and the skill
  // params for a ball kick. With the filter disabled the trained alphas may be absent or null, but
  // one that is present must still fit, so 0.8 is refused. A disabled filter whose head alpha and
  // lowpass agree on 0.5 is refused too.
  run({
      {"required scale differs", {set("required_policy_settings.action_scale", "0.4")}, kMapping},
      {"required scale missing",
       {erase("required_policy_settings.action_scale")},
       "missing finite required action scale"},
      {"EMA with the filter", {set("action_ema_old_weight", "0.2")}, kMapping},
      {"version written 1.0", {set("action_filter.version", "1.0")}, kMapping},
      {"enabled not a boolean", {set("action_filter.enabled", "1")}, kMapping},
      {"filter at 100 Hz", {set("action_filter.control_hz", "100")}, kMapping},
      {"filter baked into the graph", {set("action_filter.onnx", R"("baked")")}, kMapping},
      {"no filter", {erase("action_filter")}, kMapping},
      {"generic contracts skip the filter", kGenericAdapter + Edits{erase("action_filter")}, ""},
      {"ground pick uses its own required scale",
       kGroundPick + Edits{set("required_policy_settings.ground_pick_action_scale", "0.3")},
       kMapping},
      {"roller crouch trained at 1.0 runs at 0.8", kRollerCrouch, "",
       [](const DeploymentContract& c) {
         // The crouch is trained at 1.0 but runs at 0.8, and that pairing is fixed: a trained
         // scale of 0.9 is refused. Its lowpass values are not tied to the alphas, so alphas of
         // 0.9 and 0.3 pass, while a legs lowpass of 0.5 does not.
         EXPECT_EQ(c.roller_execution, (RollerExecution{0.8, 0.5, 0.7}));
         // The 0.8 stays in roller_execution and is not folded into the applied scale, so code
         // that uses the record has to read both.
         EXPECT_EQ(c.applied_action_scale, 1.0);
       }},
      {"roller crouch at 0.8 needs training 1.0",
       kRollerCrouch + Edits{set("actions.joint_pos.scale", "0.9")}, kMapping},
      {"roller stand scale from its runtime scale",
       kRollerStand + Edits{set("runtime_action_scale", "0.6")}, kMapping},
      {"roller stand without runtime scale", kRollerStand + Edits{erase("runtime_action_scale")},
       "missing finite roller stand runtime scale"},
      {"ball kick without skill scale", kBallKick + Edits{erase("required_skill_settings.params")},
       "ball kick requires its exported 0.5-second zero-command one-shot"},

      {"head alpha 0", {set("action_filter.head_alpha", "0")}, kDiffers},
      {"head alpha missing",
       {erase("action_filter.head_alpha")},
       "missing finite target filter alpha"},
      {"head lowpass differs", {set("required_policy_settings.head_lowpass", "0.5")}, kDiffers},
      {"head lowpass missing",
       {erase("required_policy_settings.head_lowpass")},
       "missing finite required target filter"},
      {"trained head alpha differs", {set("actions.joint_pos.head_alpha", "0.61")}, kDiffers},
      {"trained head alpha missing",
       {erase("actions.joint_pos.head_alpha")},
       "missing finite trained target filter"},
      {"legs lowpass differs", {set("required_policy_settings.legs_lowpass", "0.7")}, kDiffers},
      {"roller crouch lowpass whatever the alphas",
       kRollerCrouch + Edits{set("action_filter.head_alpha", "0.9"),
                             set("actions.joint_pos.head_alpha", "0.9"),
                             set("action_filter.legs_alpha", "0.3"),
                             set("actions.joint_pos.legs_alpha", "0.3")},
       ""},
      {"roller crouch legs lowpass 0.5 is the head's alternative only",
       kRollerCrouch + Edits{set("required_policy_settings.legs_lowpass", "0.5")}, kDiffers},

      {"disabled filter with a head alpha 0.5",
       kVelStandUnfiltered + Edits{set("action_filter.head_alpha", "0.5"),
                                   set("required_policy_settings.head_lowpass", "0.5")},
       kDiffers},
      {"disabled filter", kVelStandUnfiltered, "",
       [](const DeploymentContract& c) { EXPECT_TRUE(c.target_filter_disabled); }},
      {"disabled filter without trained alphas",
       kVelStandUnfiltered +
           Edits{erase("actions.joint_pos.head_alpha"), erase("actions.joint_pos.legs_alpha")},
       "", [](const DeploymentContract& c) { EXPECT_TRUE(c.target_filter_disabled); }},
      {"disabled filter with null trained alpha",
       kVelStandUnfiltered + Edits{set("actions.joint_pos.legs_alpha", "null")}, ""},
      {"disabled filter with a trained alpha that differs",
       kVelStandUnfiltered + Edits{set("actions.joint_pos.legs_alpha", "0.8")}, kDiffers},
  });
}

TEST(DeploymentContract, ObservationTerms) {
  // The set of terms is closed at eight names. Swapping body_command for pose_command keeps the
  // count at eight and is still refused, so the names are checked and not just the number. Terms
  // given as a list count as missing altogether.
  const std::string kTerms = "unsupported observation terms";
  // A scale of 1 changes nothing and is accepted, 2 is not, and a clip is refused. For history
  // only some values are looked at: 3 is refused, but -1 and the text "3" pass through.
  const std::string kScaling = "unsupported observation scaling/history";
  // A callable is matched by the part after its last dot, so the bare name passes and a name
  // ending in ".v2" fails. Which function is required depends on the contract: backlash tasks need
  // the backlash variant, and roller stand refuses it. Generic contracts skip this check for the
  // joint terms.
  run({
      {"no terms", {erase("observations")}, "missing observations"},
      {"terms as a list", {set("observations.terms", "[]")}, "missing observations"},
      {"a ninth term", {set("observations.terms.height_scan", "{}")}, kTerms},
      {"no body command", {erase("observations.terms.body_command")}, kTerms},
      {"body command under another name",
       {erase("observations.terms.body_command"), set("observations.terms.pose_command", "{}")},
       kTerms},

      {"joint position callable without module",
       {set("observations.terms.joint_pos.func.callable", R"("joint_pos_rel_backlash")")},
       ""},
      {"joint position callable with a suffix",
       {set("observations.terms.joint_pos.func.callable",
            R"("quillet.mdp.joint_pos_rel_backlash.v2")")},
       "requires joint_pos_rel_backlash observation for joint_pos"},
      {"joint velocity callable missing",
       {erase("observations.terms.joint_vel.func")},
       "requires joint_vel_rel_backlash observation for joint_vel"},
      {"non-backlash contract with backlash joints",
       kRollerStand + Edits{set("observations.terms.joint_pos.func.callable",
                                R"("a.joint_pos_rel_backlash")")},
       "requires joint_pos_rel observation for joint_pos"},
      {"generic contracts do not look at joint callables",
       kGenericAdapter + Edits{set("observations.terms.joint_pos.func.callable", R"("a.b")")}, ""},

      {"history 3", {set("observations.terms.actions.history_length", "3")}, kScaling},
      {"history -1 is not examined", {set("observations.terms.actions.history_length", "-1")}, ""},
      {"history as text is not examined",
       {set("observations.terms.actions.history_length", R"("3")")},
       ""},
      {"scale 2", {set("observations.terms.base_ang_vel.scale", "2")}, kScaling},
      {"scale 1", {set("observations.terms.base_ang_vel.scale", "1")}, ""},
      {"clip", {set("observations.terms.projected_gravity.clip", "[-1, 1]")}, kScaling},

      {"head padding",
       {set("observations.terms.head_command",
            R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 4}})")},
       "",
       [](const DeploymentContract& c) {
         // Padding stands in for a command the policy does not take. The dim must be the integer
         // width of that command, 4 for the head and 6 for the body; 3 is refused, and so is 6.0
         // despite being equal to six.
         EXPECT_TRUE(c.head_padding);
         // Padding also closes the limits: the four head entries, ±0.7, ±0.5, ±0.4 and ±0.3 in the
         // walk contract, must all become {0, 0}.
         for (std::size_t i = 0; i < 4; ++i)
           EXPECT_EQ(c.command_ranges[RANGE_HEAD_POSE + i], (CommandRange{0, 0}));
       }},
      {"head padding of three",
       {set("observations.terms.head_command",
            R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 3}})")},
       "requires four head padding slots"},
      {"head without callable",
       {erase("observations.terms.head_command.func")},
       "missing head observation function"},
      {"head of another kind",
       {set("observations.terms.head_command.func.callable", R"("q.head_pose")")},
       "unsupported head command function"},
      {"body padding written 6.0",
       {set("observations.terms.body_command",
            R"({"func": {"callable": "q.zero_command_padding"}, "params": {"dim": 6.0}})")},
       "requires six body padding slots"},
      {"body callable not text",
       {set("observations.terms.body_command.func.callable", "3")},
       "missing body observation function"},
      {"body of another kind",
       {set("observations.terms.body_command.func.callable", R"("q.pose")")},
       "unsupported body command function"},
  });
}

}  // namespace
}  // namespace zorl_control::deployment
