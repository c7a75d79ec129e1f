// The first half of the contract pass: what kind of contract it is, that it
// is meant for this robot, which slot it drives, its Home and action scaling.
#include "zorl_control/deployment/deployment_contract.hpp"

#include <fmt/format.h>

#include <cmath>

#include "deployment_contract_pass.hpp"
#include "deployment_document.hpp"
#include "zorl_control/deployment/deployment_home.hpp"

namespace zorl_control::deployment {

namespace {

using document::at;
using document::has_member;
using document::is_integer;
using document::is_number;
using document::is_text;

constexpr std::string_view kOfficialAdapter = "zo1910-official0151";
constexpr std::string_view kRollerStandTask = "Mjlab-RollerStandUp-Flat-Quillet";
constexpr std::string_view kRollerCrouchTask = "Mjlab-RollerCrouch-Flat-Backlash-Quillet";
constexpr std::string_view kRouladeTask = "Mjlab-Roulade-Flat-Quillet";
constexpr std::string_view kKickLeftBacklashTask = "Mjlab-BallKickLeft-Flat-Backlash-Quillet";

// Shared by the schema, adapter and dimension checks, so the message alone does not tell which of
// them refused.
constexpr std::string_view kNotForThisRobot =
    "requires an adapted ZO1910 contract, normalized ONNX obs[1,61] -> actions[1,14]";
constexpr std::string_view kRollerStandRefusal =
    "roller stand requires its unbound manual zero-command contract";
constexpr std::string_view kBallKickSlotRefusal =
    "ball kick slot and role must agree on kick_left or kick_right";
constexpr std::string_view kBallKickOneShotRefusal =
    "ball kick requires its exported 0.5-second zero-command one-shot";
constexpr std::string_view kInferenceScaleRefusal =
    "this profile requires inference scale 1.0, outside ONNX";

// One bit per trait, so that a catalogue row can combine several. The swizzle task, for example,
// has 1 | 4 | 2 = 7.
enum Group : unsigned {
  kBacklash = 1u << 0,
  kOfficial = 1u << 1,
  kRollerExecution = 1u << 2,
  kRollerCrouch = 1u << 3,
  kBallKick = 1u << 4,
  kRollerStand = 1u << 5,
  kV2 = 1u << 6,
};

struct KnownTask {
  std::string_view name;
  unsigned groups;
};

// The training tasks the exporter produces for this robot.
constexpr KnownTask kTaskCatalogue[] = {
    {"Mjlab-Velocity-Rough-Backlash-Quillet", kBacklash | kOfficial},
    {"Mjlab-VelStand-Rough-Backlash-Quillet", kBacklash | kOfficial},
    {"Mjlab-Velocity-Swizzle-Backlash-Quillet", kBacklash | kRollerExecution | kOfficial},
    {"Mjlab-StandUp-Rough-Backlash-Quillet", kBacklash | kOfficial},
    {"Mjlab-GroundPick-Flat-Backlash-Quillet", kBacklash | kOfficial},
    {kRollerCrouchTask, kBacklash | kRollerExecution | kRollerCrouch | kOfficial},
    {kKickLeftBacklashTask, kBacklash | kBallKick | kOfficial},
    {"Mjlab-BallKick-Flat-Quillet", kBallKick | kOfficial},
    {"Mjlab-Spin-Flat-Quillet", kRollerExecution | kOfficial},
    {kRouladeTask, kOfficial},
    {"Mjlab-StandUp-Flat-Quillet", kOfficial},
    {"Mjlab-VelStand-Flat-Quillet", kOfficial},
    {"Mjlab-GroundPick-Flat-Quillet", kOfficial},
    {kRollerStandTask, kRollerStand | kOfficial},
    {"Mjlab-StandUp-Flat-Quillet-V2-ZO1910", kV2},
    {"Mjlab-Velocity-Flat-Quillet-V2-ZO1910", kV2},
};

// Matches the whole name. An unlisted task gets 0, which leaves every flag that classify derives
// from a group bit false.
unsigned groups_of(std::string_view task) {
  for (const KnownTask& known : kTaskCatalogue) {
    if (known.name == task) return known.groups;
  }
  return 0;
}

// The view points into the string held by `value`, so it must not outlive the document.
std::string_view text_or_empty(const json::Value& value) {
  const std::string* s = value.if_string();
  return s ? std::string_view(*s) : std::string_view();
}

bool null_or_absent(const json::Value& value) {
  // at() returns a null value for a missing member, so one test covers both cases.
  return value.is_null();
}

// The roller stand runs unbound, by hand, on zero commands.
zorl::Result<void> check_roller_stand(const json::Value& doc) {
  // Compared as one value, so a missing or additional member refuses the contract as much as a
  // wrong one does.
  const json::Value expected_command_contract = json::Object{
      {"encoding", "constant"}, {"idle", json::Array{0, 0, 0}},
      {"twist", "zeros"},       {"head", "zeros"},
      {"body", "zeros"},
  };
  bool ok =
      null_or_absent(at(doc, {"slot"})) && is_text(at(doc, {"role"}), "roller_stand") &&
      is_text(at(doc, {"robot_mode"}), "roller") &&
      null_or_absent(at(doc, {"required_skill_settings"})) &&
      is_text(at(doc, {"runtime_compatibility", "native_runtime", "route"}), "manual_skill") &&
      at(doc, {"command_contract"}) == expected_command_contract;
  if (!ok) return zorl::fail(std::string(kRollerStandRefusal));
  return {};
}

// A ball kick drives the slot it names, as the exported one-shot.
zorl::Result<std::string> ball_kick_slot(const json::Value& doc, std::string_view task) {
  const std::string* slot = at(doc, {"slot"}).if_string();
  if (!slot) return zorl::fail("missing ball kick slot");
  // The slot must be one of the two sides and the role must repeat it. The left backlash task is
  // tied to its side as well: with slot and role both "kick_right" it is still refused.
  bool agree = (*slot == "kick_left" || *slot == "kick_right") &&
               is_text(at(doc, {"role"}), *slot) &&
               (task != kKickLeftBacklashTask || *slot == "kick_left");
  if (!agree) return zorl::fail(std::string(kBallKickSlotRefusal));

  const json::Value& contract = at(doc, {"command_contract"});
  const json::Value& skill = at(doc, {"required_skill_settings"});
  // Every member has to be written out, since an absent one reads as null and null equals neither
  // false, zero nor a text. The skill name must repeat the slot, and the action scale is held to
  // 1.0, which required_scale later reads from the same place.
  bool one_shot =
      is_text(at(doc, {"command_encoding"}), "constant") &&
      is_text(at(contract, {"encoding"}), "constant") &&
      is_text(at(contract, {"twist"}), "zeros") && is_text(at(contract, {"head"}), "zeros") &&
      is_text(at(contract, {"body"}), "zeros") && is_three_zeros(at(contract, {"idle"})) &&
      is_text(at(skill, {"name"}), *slot) && is_number(at(skill, {"duration"}), 0.5) &&
      at(skill, {"chain"}) == json::Value(false) && is_three_zeros(at(skill, {"command"})) &&
      is_three_zeros(at(skill, {"unwind"})) && is_number(at(skill, {"unwind_s"}), 0.0) &&
      is_number(at(skill, {"params", "action_scale"}), 1.0);
  if (!one_shot) return zorl::fail(std::string(kBallKickOneShotRefusal));
  return *slot;
}

// Joins without spaces, as in "a,b,c", because the result is compared character by character with
// the joint names in the ONNX metadata.
std::string joined_joint_names() {
  std::string joined;
  for (std::string_view name : io::JOINT_NAMES) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  return joined;
}

// One element per joint; the mouth keeps Home 0.
zorl::Result<void> read_home(const json::Value& doc, io::Joints& home) {
  const json::Array* joints = at(doc, {"model", "joints"}).if_array();
  if (!joints) return zorl::fail("missing model joints");
  // Start from the defaults so that the mouth, skipped below, has a value. If a later joint fails,
  // `home` is left partly overwritten, which does no harm here because parse then returns the
  // error and not the contract.
  home = DEFAULT_HOME;
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    std::string_view name = io::JOINT_NAMES[j];
    if (name == "mouth") continue;
    const json::Value* found = nullptr;
    std::size_t count = 0;
    // Runs through the whole list even after a match, because the count is what reveals a
    // duplicate name.
    for (const json::Value& element : *joints) {
      if (is_text(at(element, {"name"}), name)) {
        found = &element;
        ++count;
      }
    }
    if (count != 1) return zorl::fail(fmt::format("missing or duplicate Home joint {}", name));
    auto rad = finite_number(at(*found, {"home_rad"}), "joint Home");
    if (!rad) return std::unexpected(rad.error());
    home[j] = *rad;
  }
  return {};
}

// Meant for this robot, its slot, Home and action scaling; the execution
// rules follow in check_execution_rules.
zorl::Result<void> check_identity_and_scaling(pass::State& state) {
  const json::Value& doc = state.document;
  const pass::Classification& kind = state.kind;
  DeploymentContract& out = state.contract;

  if (!is_text(at(doc, {"schema"}), "quillet-deployment-contract/v1"))
    return zorl::fail(std::string(kNotForThisRobot));
  // Official and v2 kinds have had their adapter checked by classify; anything else must name this
  // one. A contract with the official adapter but a control_hz of 40 is not official, so it is
  // refused here.
  if (!kind.official && !kind.v2 && !is_text(at(doc, {"task_adapter"}), "zo1910-v1"))
    return zorl::fail(std::string(kNotForThisRobot));
  // The dimensions must be integers in the document: 61 is accepted, 61.0 is not.
  if (!is_integer(at(doc, {"input_dim"}), 61) || !is_integer(at(doc, {"output_dim"}), 14) ||
      !is_text(at(doc, {"obs_normalizer"}), "baked_in_onnx"))
    return zorl::fail(std::string(kNotForThisRobot));

  const std::string* task = at(doc, {"task"}).if_string();
  if (!task) return zorl::fail("missing task");
  out.task = *task;

  // These two kinds come first because slot_for_task has no entry for their tasks and would refuse
  // them.
  if (kind.roller_stand) {
    if (auto r = check_roller_stand(doc); !r) return r;
    out.slot = "roller_stand";
  } else if (kind.ball_kick) {
    auto slot = ball_kick_slot(doc, out.task);
    if (!slot) return std::unexpected(slot.error());
    out.slot = *slot;
  } else {
    auto slot = slot_for_task(out.task);
    if (!slot) return std::unexpected(slot.error());
    out.slot = *slot;
  }

  // Built once, on the first call. Comparing a single joined text checks the order as well as the
  // names, so the same joints listed differently are refused.
  static const std::string kJointNames = joined_joint_names();
  if (!is_text(at(doc, {"onnx_metadata", "joint_names"}), kJointNames))
    return zorl::fail("policy joint order mismatch");

  if (auto r = read_home(doc, out.home); !r) return r;

  const json::Value& joint_pos = at(doc, {"actions", "joint_pos"});
  // The default offset must be explicitly true and the additional offset explicitly zero; only
  // "clip" may be absent.
  if (at(joint_pos, {"use_default_offset"}) != json::Value(true) ||
      !is_number(at(joint_pos, {"offset"}), 0.0) || !null_or_absent(at(joint_pos, {"clip"})))
    return zorl::fail("unsupported action offset/clip");

  const json::Value& inference = at(doc, {"inference_action_scale"});
  // An official contract may leave the inference scale out and gets 1.0. Other kinds must state
  // it, and a stated value is checked for every kind.
  double inference_scale = 1.0;
  if (!kind.official || !inference.is_null()) {
    auto value = finite_number(at(inference, {"value"}), "inference scale");
    if (!value) return std::unexpected(value.error());
    inference_scale = *value;
  }
  auto training = finite_number(at(joint_pos, {"scale"}), "training scale");
  if (!training) return std::unexpected(training.error());
  out.training_action_scale = *training;
  // Tested after the training scale is read, so a contract with both problems reports the missing
  // training scale first.
  if (inference_scale != 1.0) return zorl::fail(std::string(kInferenceScaleRefusal));
  if (!kind.official && at(inference, {"baked_into_onnx"}) != json::Value(false))
    return zorl::fail(std::string(kInferenceScaleRefusal));

  // Tests for presence, not for null: an adapted contract without the member gets 0.0, while an
  // explicit null goes to finite_number and is refused.
  if (kind.adapted && !has_member(doc, "action_ema_old_weight")) {
    out.action_ema_old_weight = 0.0;
  } else {
    auto ema = finite_number(at(doc, {"action_ema_old_weight"}), "action EMA");
    if (!ema) return std::unexpected(ema.error());
    out.action_ema_old_weight = *ema;
  }

  double scale = out.training_action_scale;
  double ema = out.action_ema_old_weight;
  // The scale may be 2.0 but not 0, and the EMA weight may be 0 but not 1.0.
  if (!(scale > 0.0 && scale <= 2.0) || !(ema >= 0.0 && ema < 1.0))
    return zorl::fail("invalid action scale or EMA");
  return {};
}

}  // namespace

namespace pass {

// Combines the task's catalogue bits with the adapter named in the document. Ball kick, roller
// crouch and roller stand follow from the task alone; the remaining flags also need the matching
// adapter, except that a roller stand is adapted under any adapter.
Classification classify(const json::Value& doc) {
  std::string_view task = text_or_empty(at(doc, {"task"}));
  bool official_adapter = is_text(at(doc, {"task_adapter"}), kOfficialAdapter);
  unsigned groups = groups_of(task);

  Classification kind;
  kind.backlash = official_adapter && (groups & kBacklash);
  kind.ball_kick = groups & kBallKick;
  kind.roller_execution = official_adapter && (groups & kRollerExecution);
  kind.roller_crouch = task == kRollerCrouchTask;
  kind.roller_stand = task == kRollerStandTask;
  // Presence of either member is enough, whatever its value.
  bool declares_export_revision =
      has_member(doc, "action_filter") || has_member(doc, "export_contract_revision");
  // Decides whether the target filter rules apply and whether the applied scale becomes 1.0. A
  // roulade under the official adapter counts as adapted only when it declares an export revision;
  // without one it can still be official.
  kind.adapted =
      kind.backlash || kind.roller_execution || kind.roller_stand ||
      (official_adapter && (kind.ball_kick || task == kRouladeTask) && declares_export_revision);
  kind.official = official_adapter && (groups & kOfficial) &&
                  is_text(at(doc, {"target_firmware", "version"}), "0.15.1") &&
                  is_number(at(doc, {"control_hz"}), 50.0);
  kind.v2 = is_text(at(doc, {"task_adapter"}), "zo1910-v2") && (groups & kV2);
  return kind;
}

}  // namespace pass

// The identity checks must run first, because the execution rules read the slot, training scale
// and EMA weight they store. The state holds a reference to `document`, so nothing of it may be
// kept after this call. Either failure returns the error and drops the partly filled contract.
zorl::Result<DeploymentContract> DeploymentContract::parse(const json::Value& document) {
  pass::State state{document, pass::classify(document), {}};
  if (auto r = check_identity_and_scaling(state); !r) return std::unexpected(r.error());
  if (auto r = pass::check_execution_rules(state); !r) return std::unexpected(r.error());
  // An adapted contract with a training scale of 0.8 ends with an applied scale of 1.0 while
  // training_action_scale keeps 0.8; any other kind applies its training scale.
  state.contract.applied_action_scale =
      state.kind.adapted ? 1.0 : state.contract.training_action_scale;
  state.contract.runtime_profile.reset();
  // A member of a local is not moved implicitly on return, so without std::move the contract would
  // be copied.
  return std::move(state.contract);
}

// A missing member, a value of another type and a non-finite number all give the same message,
// told apart only by the label, such as "missing finite training scale".
zorl::Result<double> finite_number(const json::Value& value, std::string_view label) {
  if (!value.is_number() || !std::isfinite(value.as_number()))
    return zorl::fail(fmt::format("missing finite {}", label));
  return value.as_number();
}

// Most families match by prefix, but VelStand, Spin and the roller crouch match by full name. Any
// "Mjlab-Velocity-" task therefore drives "walk", while an unlisted VelStand variant is refused.
zorl::Result<std::string> slot_for_task(std::string_view task) {
  if (task.starts_with("Mjlab-Velocity-")) return "walk";
  if (task == "Mjlab-VelStand-Flat-Quillet" || task == "Mjlab-VelStand-Rough-Backlash-Quillet")
    return "walk";
  if (task.starts_with("Mjlab-SitStand-")) return "sitstand";
  if (task.starts_with("Mjlab-StandUp-")) return "stand";
  if (task.starts_with("Mjlab-GroundPick-")) return "ground_pick";
  if (task == "Mjlab-Spin-Flat-Quillet" || task == kRollerCrouchTask) return "ground_pick";
  if (task.starts_with("Mjlab-Roulade-")) return "roulade";
  return zorl::fail(fmt::format("task adapter not supported: {}", task));
}

// Accepts exactly three elements, each zero in any number form, so [0, 0.0, 0] passes and [0, 0]
// does not.
bool is_three_zeros(const json::Value& value) {
  const json::Array* items = value.if_array();
  if (!items || items->size() != 3) return false;
  for (const json::Value& item : *items) {
    if (!is_number(item, 0.0)) return false;
  }
  return true;
}

// "period" wins over "period_s", and a "period" that is not a number falls through to the second
// name. The value is not checked for sign here; check_ground_pick_cycle does that where a period
// is needed.
std::optional<double> twist_period(const json::Value& doc) {
  const json::Value& twist = at(doc, {"commands", "twist"});
  for (std::string_view name : {"period", "period_s"}) {
    const json::Value& period = at(twist, {name});
    if (period.is_number()) return period.as_number();
  }
  return std::nullopt;
}

}  // namespace zorl_control::deployment
