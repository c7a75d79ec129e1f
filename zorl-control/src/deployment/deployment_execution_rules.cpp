// The second half of the contract pass: how the policy's actions are filtered
// and scaled, what it observes, which commands it takes and in which ranges,
// and the servo model it was trained against. Also the run-time clamp.
#include <fmt/format.h>

#include <cmath>

#include "deployment_contract_pass.hpp"
#include "deployment_document.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"

namespace zorl_control::deployment {

namespace {

using document::at;
using document::is_integer;
using document::is_number;
using document::is_text;
using document::last_dotted_part;

constexpr std::string_view kFilterMappingRefusal = "unsupported current target-filter mapping";
constexpr std::string_view kFilterDiffersRefusal = "target filter differs from training";
constexpr std::string_view kTermsRefusal = "unsupported observation terms";
constexpr std::string_view kScalingRefusal = "unsupported observation scaling/history";
constexpr std::string_view kRollerModeRefusal =
    "roller contract has unexpected mode, slot or heading range";
constexpr std::string_view kGroundPickRefusal =
    "ground pick requires a phase command and positive cycle period";

// The exact set of observation terms a contract must have; check_observations compares both the
// count and the names with it.
constexpr std::string_view kTermNames[] = {
    "base_ang_vel", "projected_gravity", "joint_pos",    "joint_vel",
    "actions",      "command",           "head_command", "body_command",
};

zorl::Result<void> refuse(std::string_view text) {
  return zorl::fail(std::string(text));
}

// The scale the robot is asked to run an adapted policy with.
zorl::Result<double> required_scale(const pass::State& state) {
  // Each kind keeps this value in a different place. The roller stand and ball kick are tested
  // first; for the rest the slot picks the member, so "roulade" reads "roulade_action_scale" and
  // "walk" reads "action_scale".
  const json::Value& doc = state.document;
  if (state.kind.roller_stand)
    return finite_number(at(doc, {"runtime_action_scale"}), "roller stand runtime scale");
  if (state.kind.ball_kick)
    return finite_number(at(doc, {"required_skill_settings", "params", "action_scale"}),
                         "required skill action scale");
  const std::string& slot = state.contract.slot;
  std::string_view key = slot == "ground_pick" ? "ground_pick_action_scale"
                         : slot == "roulade"   ? "roulade_action_scale"
                                               : "action_scale";
  return finite_number(at(doc, {"required_policy_settings", key}), "required action scale");
}

// Names the members that describe one side of the filter, so that check_filter_side can serve both
// head and legs.
struct FilterSide {
  std::string_view alpha_key;    // in "action_filter" and "actions"."joint_pos"
  std::string_view lowpass_key;  // in "required_policy_settings"
  // The one low-pass value a roller crouch may require although it differs from alpha.
  double roller_crouch_lowpass;
};

// One filter coefficient as declared, required and trained.
zorl::Result<void> check_filter_side(const pass::State& state, bool disabled,
                                     const FilterSide& side) {
  // Three numbers have to agree: the declared alpha, the required low-pass and the alpha used in
  // training. The first two are mandatory; the trained one may be absent when the filter is
  // disabled.
  const json::Value& doc = state.document;
  auto alpha = finite_number(at(doc, {"action_filter", side.alpha_key}), "target filter alpha");
  if (!alpha) return std::unexpected(alpha.error());
  if (!(*alpha > 0.0 && *alpha <= 1.0)) return refuse(kFilterDiffersRefusal);

  auto lowpass = finite_number(at(doc, {"required_policy_settings", side.lowpass_key}),
                               "required target filter");
  if (!lowpass) return std::unexpected(lowpass.error());
  // With a head alpha of 1.0 and a required head low-pass of 0.5, a roller crouch passes and every
  // other kind is refused.
  bool crouch_alternative = state.kind.roller_crouch && *lowpass == side.roller_crouch_lowpass;
  if (*lowpass != *alpha && !crouch_alternative) return refuse(kFilterDiffersRefusal);
  // A disabled filter has to declare an alpha of exactly 1.0.
  if (disabled && *alpha != 1.0) return refuse(kFilterDiffersRefusal);

  const json::Value& trained_value = at(doc, {"actions", "joint_pos", side.alpha_key});
  // An enabled filter must state its trained value, and a missing one is an error. A disabled
  // filter may omit it, but a value that is present still has to match.
  if (!disabled || !trained_value.is_null()) {
    auto trained = finite_number(trained_value, "trained target filter");
    if (!trained) return std::unexpected(trained.error());
    if (*trained != *alpha) return refuse(kFilterDiffersRefusal);
  }
  return {};
}

// Adapted policies get their target filter outside the graph.
zorl::Result<void> check_target_filter(pass::State& state) {
  const json::Value& doc = state.document;
  const json::Value& filter = at(doc, {"action_filter"});
  // True only for an explicit false. A missing "enabled" leaves this false, and the is_bool test
  // in the mapping then refuses it.
  bool disabled = at(filter, {"enabled"}) == json::Value(false);

  auto required = required_scale(state);
  if (!required) return std::unexpected(required.error());
  double training = state.contract.training_action_scale;
  double ema = state.contract.action_ema_old_weight;
  // Both alternatives need an EMA weight of 0, so no adapted contract passes with another one. The
  // scales must be equal, except that a roller crouch trained at 1.0 may require 0.8.
  bool scale_matches =
      (*required == training && ema == 0.0) ||
      (state.kind.roller_crouch && ema == 0.0 && training == 1.0 && *required == 0.8);
  // These texts fix where the filter sits, how it starts and when it advances. They are compared
  // in full, so any other wording counts as another filter and is refused.
  bool mapping = at(filter, {"enabled"}).is_bool() && is_integer(at(filter, {"version"}), 1) &&
                 is_number(at(filter, {"control_hz"}), 50.0) &&
                 is_text(at(filter, {"stage"}), "joint_position_target_after_home_and_scale") &&
                 is_text(at(filter, {"reset"}), "first_target_passthrough_per_environment") &&
                 is_text(at(filter, {"update"}), "once_per_policy_step") &&
                 is_text(at(filter, {"previous_action_observation"}), "raw_policy_output") &&
                 is_text(at(filter, {"onnx"}), "external_filter_not_baked_into_graph") &&
                 scale_matches;
  if (!mapping) return refuse(kFilterMappingRefusal);

  // The last number is the crouch alternative: 0.5 for the head here, 0.7 for the legs below.
  if (auto r = check_filter_side(state, disabled, {"head_alpha", "head_lowpass", 0.5}); !r)
    return r;
  if (auto r = check_filter_side(state, disabled, {"legs_alpha", "legs_lowpass", 0.7}); !r)
    return r;
  // Stored only once both sides have passed. RuntimeExecutionProfile::check_uniform later requires
  // it to be true.
  state.contract.target_filter_disabled = disabled;
  return {};
}

// The scale and low-pass coefficients the roller policies run with.
zorl::Result<void> read_roller_execution(pass::State& state) {
  const json::Value& doc = state.document;
  const json::Value& settings = at(doc, {"required_policy_settings"});
  // All branches yield a reference into the document or the static null value, so nothing is
  // copied. Among the roller tasks, swizzle has slot "walk" and uses "action_scale", while spin
  // and crouch have slot "ground_pick".
  const json::Value& scale_value = state.kind.roller_stand ? at(doc, {"runtime_action_scale"})
                                   : state.contract.slot == "ground_pick"
                                       ? at(settings, {"ground_pick_action_scale"})
                                       : at(settings, {"action_scale"});
  auto scale = finite_number(scale_value, "roller scale");
  if (!scale) return std::unexpected(scale.error());
  auto head = finite_number(at(settings, {"head_lowpass"}), "roller head filter");
  if (!head) return std::unexpected(head.error());
  auto legs = finite_number(at(settings, {"legs_lowpass"}), "roller leg filter");
  if (!legs) return std::unexpected(legs.error());
  if (!(*scale > 0.0 && *scale <= 2.0) || !(*head > 0.0 && *head <= 1.0) ||
      !(*legs > 0.0 && *legs <= 1.0))
    return refuse("invalid roller execution coefficients");
  // These are the required settings, not the trained ones: a roller crouch trained at 1.0 that
  // requires 0.8 stores 0.8 here.
  state.contract.roller_execution = RollerExecution{*scale, *head, *legs};
  return {};
}

// Backlash policies observe joints through the backlash model.
zorl::Result<void> check_joint_observation(const json::Value& terms, std::string_view term,
                                           std::string_view function) {
  // Only the part after the last dot counts, so the module path may vary. That part must match in
  // full: "joint_pos_rel_backlash" does not satisfy "joint_pos_rel". A missing callable gives
  // nullopt, which equals no name and is refused.
  if (last_dotted_part(at(terms, {term, "func", "callable"})) != function)
    return zorl::fail(fmt::format("requires {} observation for {}", function, term));
  return {};
}

// Observations reach the policy raw: no clip, no scale, no history.
bool unscaled_without_history(const json::Value& term) {
  // An absent clip, scale or history passes. So do a scale of 1 and a history_length of 0, whereas
  // a history_length of 1 is refused.
  if (!at(term, {"clip"}).is_null()) return false;
  const json::Value& scale = at(term, {"scale"});
  if (!scale.is_null() && !is_number(scale, 1.0)) return false;
  const std::uint64_t* history = at(term, {"history_length"}).if_unsigned();
  return !history || *history == 0;
}

// The messages of one command term, so that head and body can share command_padding and still
// report their own name and slot count.
struct PaddingTexts {
  std::string_view missing;
  std::string_view wrong_dim;
  std::string_view unsupported;
};

// A command observation is either zero padding of `dim` slots or
// the generated commands.
zorl::Result<bool> command_padding(const json::Value& term, std::uint64_t dim,
                                   const PaddingTexts& texts) {
  // The result has three outcomes: true for padding, false for generated commands and an error for
  // any other function. Matching by suffix leaves the module path open.
  const std::string* callable = at(term, {"func", "callable"}).if_string();
  if (!callable) return zorl::fail(std::string(texts.missing));
  if (callable->ends_with("zero_command_padding")) {
    if (!is_integer(at(term, {"params", "dim"}), dim))
      return zorl::fail(std::string(texts.wrong_dim));
    return true;
  }
  if (callable->ends_with("generated_commands")) return false;
  return zorl::fail(std::string(texts.unsupported));
}

zorl::Result<void> check_observations(pass::State& state) {
  const json::Value& terms = at(state.document, {"observations", "terms"});
  const json::Object* members = terms.if_object();
  if (!members) return refuse("missing observations");
  // Equal counts together with the presence of every expected name mean that there is no
  // additional term either.
  if (members->size() != std::size(kTermNames)) return refuse(kTermsRefusal);
  for (std::string_view name : kTermNames) {
    if (!members->contains(name)) return refuse(kTermsRefusal);
  }

  // Only adapted contracts are held to particular joint functions. The pair must fit the kind: a
  // backlash policy with the plain functions is refused, and so is the reverse.
  if (state.kind.adapted) {
    bool backlash = state.kind.backlash;
    if (auto r = check_joint_observation(terms, "joint_pos",
                                         backlash ? "joint_pos_rel_backlash" : "joint_pos_rel");
        !r)
      return r;
    if (auto r = check_joint_observation(terms, "joint_vel",
                                         backlash ? "joint_vel_rel_backlash" : "joint_vel_rel");
        !r)
      return r;
  }

  for (std::string_view name : kTermNames) {
    if (!unscaled_without_history(at(terms, {name}))) return refuse(kScalingRefusal);
  }

  auto head =
      command_padding(at(terms, {"head_command"}), 4,
                      {"missing head observation function", "requires four head padding slots",
                       "unsupported head command function"});
  // The result holds a bool, so !head asks whether the lookup failed and *head is the answer.
  if (!head) return std::unexpected(head.error());
  // The ball kick check and read_command_ranges depend on this flag and on body_padding below, so
  // both must be set before those run.
  state.contract.head_padding = *head;
  auto body =
      command_padding(at(terms, {"body_command"}), 6,
                      {"missing body observation function", "requires six body padding slots",
                       "unsupported body command function"});
  if (!body) return std::unexpected(body.error());
  state.contract.body_padding = *body;
  return {};
}

// Roller policies run in roller mode from their own slot.
zorl::Result<void> check_roller_contract(const pass::State& state) {
  const json::Value& doc = state.document;
  // Swizzle is the only roller execution task that drives "walk"; crouch and spin drive
  // "ground_pick". The document has to name the slot itself here, in addition to the one derived
  // from the task.
  bool swizzle = state.contract.task == "Mjlab-Velocity-Swizzle-Backlash-Quillet";
  bool ok = is_text(at(doc, {"slot"}), swizzle ? "walk" : "ground_pick") &&
            is_text(at(doc, {"robot_mode"}), "roller");
  if (ok && swizzle) {
    // Floats on purpose: the exporter writes these ranges as floats.
    const json::Value& ranges = at(doc, {"commands", "twist", "ranges"});
    // The turning range must be exactly -0.5 to 0.5 and the sideways range exactly zero; lin_vel_x
    // is left to read_command_ranges.
    ok = at(ranges, {"ang_vel_z"}) == json::Value(json::Array{-0.5, 0.5}) &&
         at(ranges, {"lin_vel_y"}) == json::Value(json::Array{0.0, 0.0});
  }
  if (!ok) return refuse(kRollerModeRefusal);
  return {};
}

// The servo model the policy was trained against.
zorl::Result<void> read_actuator(pass::State& state) {
  const json::Array* actuators = at(state.document, {"model", "actuators"}).if_array();
  if (!actuators) return refuse("missing BAM actuator");
  // The size is tested first, which keeps front() from being called on an empty list.
  if (actuators->size() != 1 || !is_text(at(actuators->front(), {"parameter_file", "sha256"}),
                                         SUPPORTED_BAM_PARAMETER_SHA256))
    return refuse("unsupported ZO1910 BAM parameter file");
  auto kp = finite_number(at(actuators->front(), {"kp_fw"}), "BAM firmware P");
  if (!kp) return std::unexpected(kp.error());
  // Only whole numbers from 1 to 32 get through, so the conversion to eight bits below is exact:
  // 16.0 becomes 16, while 16.5 and 33 are refused.
  if (*kp != std::floor(*kp) || *kp < 1.0 || *kp > 32.0) return refuse("invalid BAM firmware P");
  state.contract.bam_kp_fw = static_cast<std::uint8_t>(*kp);
  return {};
}

// Ranges of the twist, head and body commands; padded commands stay zero.
zorl::Result<void> read_command_ranges(pass::State& state) {
  const json::Value& commands = at(state.document, {"commands"});
  auto& ranges = state.contract.command_ranges;
  const bool walk = state.contract.slot == "walk";
  constexpr std::string_view kTwist[] = {"lin_vel_x", "lin_vel_y", "ang_vel_z"};
  // Adding i to RANGE_LIN_VEL_X relies on the three twist ranges lying next to each other in the
  // order of kTwist.
  for (std::size_t i = 0; i < std::size(kTwist); ++i) {
    // Outside the walk slot the document's twist ranges are not read at all; every axis gets -1 to
    // 1.
    if (!walk) {
      ranges[RANGE_LIN_VEL_X + i] = {-1.0, 1.0};
      continue;
    }
    auto range = DeploymentContract::command_range(at(commands, {"twist", "ranges", kTwist[i]}));
    if (!range) return std::unexpected(range.error());
    ranges[RANGE_LIN_VEL_X + i] = *range;
  }

  auto read_pose = [&](std::string_view name, bool padding, std::size_t first,
                       std::size_t count) -> zorl::Result<void> {
    static const json::Value null_value;
    // Null when the list is missing. That matters only without padding, because padded slots never
    // look at it.
    const json::Array* pairs = at(commands, {name, "ranges"}).if_array();
    for (std::size_t i = 0; i < count; ++i) {
      if (padding) {
        ranges[first + i] = {0.0, 0.0};
        continue;
      }
      // A list that is missing or too short supplies null for the absent entries, which
      // command_range reports as a missing range. Entries beyond `count` are ignored.
      const json::Value& pair = pairs && i < pairs->size() ? (*pairs)[i] : null_value;
      auto range = DeploymentContract::command_range(pair);
      if (!range) return std::unexpected(range.error());
      ranges[first + i] = *range;
    }
    return {};
  };
  // The counts 4 and 6 are the same as the padding sizes demanded in check_observations.
  if (auto r = read_pose("head_pose", state.contract.head_padding, RANGE_HEAD_POSE, 4); !r)
    return r;
  return read_pose("body_pose", state.contract.body_padding, RANGE_BODY_POSE, 6);
}

// The ground pick runs on a phase command with the trained cycle.
zorl::Result<void> check_ground_pick_cycle(const pass::State& state) {
  const json::Value& doc = state.document;
  // Applies to each contract with slot "ground_pick", so spin and roller crouch must use the phase
  // command as well.
  const std::string* command = at(doc, {"commands", "twist", "class_type", "callable"}).if_string();
  const std::optional<double>& period = state.contract.twist_period_s;
  // The test for an absent period comes before the ones that dereference it. A period of 0 or less
  // is refused.
  if (!command || !command->ends_with("GroundPickPhaseCommand") || !period ||
      !std::isfinite(*period) || !(*period > 0.0))
    return refuse(kGroundPickRefusal);
  if (state.kind.adapted) {
    auto trained = finite_number(at(doc, {"required_policy_settings", "ground_pick_period"}),
                                 "required ground pick period");
    if (!trained) return std::unexpected(trained.error());
    // Compared exactly, without tolerance, so both members must hold the same number.
    if (*trained != *period) return refuse("ground pick period differs from training");
  }
  return {};
}

}  // namespace

namespace pass {

zorl::Result<void> check_execution_rules(State& state) {
  // The order matters: check_observations sets the padding flags that the ball kick check and the
  // command ranges use, and the twist period must be stored before the ground pick check reads it.
  // The first failure ends the pass.
  const json::Value& doc = state.document;
  if (state.kind.adapted) {
    if (auto r = check_target_filter(state); !r) return r;
  }
  if (state.kind.roller_execution || state.kind.roller_stand) {
    if (auto r = read_roller_execution(state); !r) return r;
  }
  if (auto r = check_observations(state); !r) return r;
  if (state.kind.roller_execution) {
    if (auto r = check_roller_contract(state); !r) return r;
  }
  if (state.kind.ball_kick) {
    // Head and body must be padded while the twist still comes from a command generator, because
    // the constant zero command is fed through that term.
    bool one_shot =
        state.contract.head_padding && state.contract.body_padding &&
        last_dotted_part(at(doc, {"observations", "terms", "command", "func", "callable"})) ==
            "generated_commands";
    if (!one_shot)
      return refuse("ball kick requires zero head/body padding and its constant twist command");
  }
  if (auto r = read_actuator(state); !r) return r;
  const json::Value& ramp = at(doc, {"commands", "twist", "ramp_s"});
  // A missing ramp, or one that is not a number, becomes 2.0; a number is taken as it stands.
  state.contract.twist_ramp_s = ramp.is_number() ? ramp.as_number() : 2.0;
  if (auto r = read_command_ranges(state); !r) return r;
  state.contract.twist_period_s = twist_period(doc);
  if (state.contract.slot == "ground_pick") return check_ground_pick_cycle(state);
  return {};
}

}  // namespace pass

// Limits may be equal, so [0.0, 0.0] is a valid range that pins a command to zero, while [0.5,
// -0.5] is refused. Absence, another type and a wrong length share one message.
zorl::Result<CommandRange> DeploymentContract::command_range(const json::Value& pair) {
  const json::Array* items = pair.if_array();
  if (!items || items->size() != 2) return zorl::fail("missing command range");
  auto lo = finite_number((*items)[0], "command lower limit");
  if (!lo) return std::unexpected(lo.error());
  auto hi = finite_number((*items)[1], "command upper limit");
  if (!hi) return std::unexpected(hi.error());
  if (*lo > *hi) return zorl::fail("invalid command range");
  return CommandRange{*lo, *hi};
}

// The ten values are laid out as four head values, three twist values from index 4 and three body
// values from index 7. Each is limited on its own. A padded head or body has the range 0 to 0, so
// any ordinary number there becomes 0.
CommandValues DeploymentContract::clamp_command(const CommandValues& command,
                                                bool limit_twist) const {
  // Comparisons with NaN are false, so NaN passes through unchanged.
  auto limit = [](double v, const CommandRange& r) {
    // With a range of -0.5 to 0.5, 0.8 becomes 0.5, -2 becomes -0.5 and 0.3 stays.
    return v < r.lo ? r.lo : v > r.hi ? r.hi : v;
  };
  CommandValues out = command;
  for (std::size_t i = 0; i < 4; ++i) out[i] = limit(out[i], command_ranges[RANGE_HEAD_POSE + i]);
  if (limit_twist) {
    // Without limit_twist the values at 4 to 6 are returned exactly as they came.
    for (std::size_t i = 0; i < 3; ++i)
      out[4 + i] = limit(out[4 + i], command_ranges[RANGE_LIN_VEL_X + i]);
  }
  // The three body values fill slots 2 to 4 of the six body observation slots.
  for (std::size_t i = 0; i < 3; ++i)
    out[7 + i] = limit(out[7 + i], command_ranges[RANGE_BODY_POSE + 2 + i]);
  return out;
}

}  // namespace zorl_control::deployment
