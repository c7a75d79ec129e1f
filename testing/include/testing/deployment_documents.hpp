#pragma once
// Deployment documents for tests: one valid walk contract and the named edits
// that turn it into the other kinds of contract, so each case states only
// what differs; and the documents written beside a model file.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "zorl_control/deployment/deployment_contract.hpp"
#include "zorl_control/deployment/deployment_digest.hpp"
#include "zorl_control/deployment/deployment_model_dir.hpp"

namespace zorl_control::deployment::fixtures {

// One change to a document: the member at a dotted path (array elements by
// index) set to a JSON text, or removed when `json` is empty.
struct Edit {
  std::string path;
  std::optional<std::string> json;
};
using Edits = std::vector<Edit>;

inline Edit set(std::string path, std::string json_text) {
  return {std::move(path), std::move(json_text)};
}
inline Edit erase(std::string path) {
  return {std::move(path), std::nullopt};
}

inline Edits operator+(Edits a, const Edits& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline json::Value parse_or_die(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().text) << " in " << text;
  return value ? *value : json::Value();
}

inline void apply(json::Value& doc, const Edit& edit) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = edit.path.find('.', start);
    steps.push_back(edit.path.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  json::Value* current = &doc;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (json::Array* items = current->if_array()) {
      current = &(*items)[std::stoul(steps[i])];
      continue;
    }
    if (!current->is_object()) *current = json::Object{};
    current = &current->as_object()[steps[i]];
  }
  const std::string& last = steps.back();
  if (json::Array* items = current->if_array()) {
    std::size_t index = std::stoul(last);
    if (edit.json) {
      if (index >= items->size()) items->resize(index + 1);
      (*items)[index] = parse_or_die(*edit.json);
    } else {
      items->erase(items->begin() + static_cast<std::ptrdiff_t>(index));
    }
    return;
  }
  if (!current->is_object()) *current = json::Object{};
  if (edit.json) {
    current->as_object().insert_or_assign(last, parse_or_die(*edit.json));
  } else {
    current->as_object().erase(last);
  }
}

inline json::Value edited(std::string_view base, const Edits& edits) {
  json::Value doc = parse_or_die(base);
  for (const Edit& edit : edits) apply(doc, edit);
  return doc;
}

inline std::string bam_digest_json() {
  return "\"" + std::string(SUPPORTED_BAM_PARAMETER_SHA256) + "\"";
}

// An official, adapted backlash walk contract with its target filter enabled,
// head and body commands generated (so their ranges are read), training scale
// 0.5 and EMA 0.
inline std::string walk_contract_text() {
  return R"({
  "schema": "quillet-deployment-contract/v1",
  "task": "Mjlab-Velocity-Rough-Backlash-Quillet",
  "task_adapter": "zo1910-official0151",
  "target_firmware": {"version": "0.15.1"},
  "control_hz": 50,
  "export_contract_revision": 3,
  "input_dim": 61,
  "output_dim": 14,
  "obs_normalizer": "baked_in_onnx",
  "onnx_metadata": {"joint_names": "left_hip_yaw,left_hip_roll,left_hip_pitch,left_knee,left_ankle,neck_pitch,head_pitch,head_yaw,head_roll,mouth,right_hip_yaw,right_hip_roll,right_hip_pitch,right_knee,right_ankle"},
  "model": {
    "joints": [
      {"name": "right_ankle", "home_rad": -0.45},
      {"name": "left_hip_yaw", "home_rad": 0.01},
      {"name": "left_hip_roll", "home_rad": -0.08},
      {"name": "left_hip_pitch", "home_rad": -0.46},
      {"name": "left_knee", "home_rad": -0.005},
      {"name": "left_ankle", "home_rad": 0.45},
      {"name": "neck_pitch", "home_rad": 0.35},
      {"name": "head_pitch", "home_rad": 0.34},
      {"name": "head_yaw", "home_rad": 0},
      {"name": "head_roll", "home_rad": -0.0},
      {"name": "antenna", "home_rad": 9.0},
      {"name": "right_hip_yaw", "home_rad": -0.01},
      {"name": "right_hip_roll", "home_rad": 0.08},
      {"name": "right_hip_pitch", "home_rad": 0.46},
      {"name": "right_knee", "home_rad": 0.005}
    ],
    "actuators": [{"parameter_file": {"sha256": )" +
         bam_digest_json() + R"(}, "kp_fw": 12}]
  },
  "actions": {"joint_pos": {"use_default_offset": true, "offset": 0, "scale": 0.5,
                            "head_alpha": 0.6, "legs_alpha": 0.8}},
  "inference_action_scale": {"value": 1.0, "baked_into_onnx": false},
  "action_ema_old_weight": 0.0,
  "action_filter": {
    "enabled": true, "version": 1, "control_hz": 50,
    "stage": "joint_position_target_after_home_and_scale",
    "reset": "first_target_passthrough_per_environment",
    "update": "once_per_policy_step",
    "previous_action_observation": "raw_policy_output",
    "onnx": "external_filter_not_baked_into_graph",
    "head_alpha": 0.6, "legs_alpha": 0.8
  },
  "required_policy_settings": {
    "action_scale": 0.5, "ground_pick_action_scale": 0.5, "roulade_action_scale": 0.5,
    "head_lowpass": 0.6, "legs_lowpass": 0.8, "ground_pick_period": 2.0
  },
  "observations": {"terms": {
    "base_ang_vel": {"func": {"callable": "mjlab.envs.mdp.observations.base_ang_vel"}},
    "projected_gravity": {"func": {"callable": "mjlab.envs.mdp.observations.projected_gravity"}},
    "joint_pos": {"func": {"callable": "quillet.mdp.observations.joint_pos_rel_backlash"},
                  "scale": 1.0, "history_length": 0},
    "joint_vel": {"func": {"callable": "quillet.mdp.observations.joint_vel_rel_backlash"},
                  "clip": null, "scale": null},
    "actions": {"func": {"callable": "mjlab.envs.mdp.observations.last_action"}},
    "command": {"func": {"callable": "mjlab.envs.mdp.observations.generated_commands"}},
    "head_command": {"func": {"callable": "mjlab.envs.mdp.observations.generated_commands"}},
    "body_command": {"func": {"callable": "mjlab.envs.mdp.observations.generated_commands"}}
  }},
  "commands": {
    "twist": {
      "ranges": {"lin_vel_x": [-0.5, 0.8], "lin_vel_y": [-0.3, 0.3], "ang_vel_z": [-1.2, 1.2]},
      "ramp_s": 1.5,
      "class_type": {"callable": "mjlab.tasks.velocity.UniformVelocityCommand"}
    },
    "head_pose": {"ranges": [[-0.7, 0.7], [-0.5, 0.5], [-0.4, 0.4], [-0.3, 0.3]]},
    "body_pose": {"ranges": [[-0.01, 0.01], [-0.02, 0.02], [-0.1, 0.1], [-0.2, 0.2],
                             [-0.3, 0.3], [-0.06, 0.06]]}
  }
})";
}

// Variants of the walk contract.

// The same robot contract under the generic adapter: neither official nor adapted.
inline const Edits kGenericAdapter = {set("task_adapter", R"("zo1910-v1")")};

inline const Edits kStandTask = {set("task", R"("Mjlab-StandUp-Rough-Backlash-Quillet")")};

// Velocity-stand with its target filter declared off: the one contract that
// takes a uniform execution profile.
inline const Edits kVelStandUnfiltered = {
    set("task", R"("Mjlab-VelStand-Rough-Backlash-Quillet")"),
    set("actions.joint_pos.scale", "1.0"),
    set("actions.joint_pos.head_alpha", "1.0"),
    set("actions.joint_pos.legs_alpha", "1.0"),
    set("required_policy_settings.action_scale", "1.0"),
    set("required_policy_settings.head_lowpass", "1.0"),
    set("required_policy_settings.legs_lowpass", "1.0"),
    set("action_filter.enabled", "false"),
    set("action_filter.head_alpha", "1.0"),
    set("action_filter.legs_alpha", "1.0"),
};

inline const Edits kGroundPick = {
    set("task", R"("Mjlab-GroundPick-Flat-Backlash-Quillet")"),
    set("commands.twist.class_type.callable", R"("quillet.tasks.pick.GroundPickPhaseCommand")"),
    set("commands.twist.period_s", "2.0"),
};

inline const Edits kRollerCrouch = {
    set("task", R"("Mjlab-RollerCrouch-Flat-Backlash-Quillet")"),
    set("slot", R"("ground_pick")"),
    set("robot_mode", R"("roller")"),
    set("commands.twist.class_type.callable", R"("quillet.tasks.pick.GroundPickPhaseCommand")"),
    set("commands.twist.period", "1.6"),
    set("required_policy_settings.ground_pick_period", "1.6"),
    set("actions.joint_pos.scale", "1.0"),
    set("required_policy_settings.ground_pick_action_scale", "0.8"),
    set("required_policy_settings.head_lowpass", "0.5"),
    set("required_policy_settings.legs_lowpass", "0.7"),
};

inline const Edits kSwizzle = {
    set("task", R"("Mjlab-Velocity-Swizzle-Backlash-Quillet")"),
    set("slot", R"("walk")"),
    set("robot_mode", R"("roller")"),
    set("commands.twist.ranges.ang_vel_z", "[-0.5, 0.5]"),
    set("commands.twist.ranges.lin_vel_y", "[0.0, 0.0]"),
};

inline const Edits kNonBacklashObservations = {
    set("observations.terms.joint_pos.func.callable",
        R"("mjlab.envs.mdp.observations.joint_pos_rel")"),
    set("observations.terms.joint_vel.func.callable",
        R"("mjlab.envs.mdp.observations.joint_vel_rel")"),
};

inline const Edits kRollerStand =
    Edits{
        set("task", R"("Mjlab-RollerStandUp-Flat-Quillet")"),
        set("role", R"("roller_stand")"),
        set("robot_mode", R"("roller")"),
        set("runtime_compatibility", R"({"native_runtime": {"route": "manual_skill"}})"),
        set("command_contract", R"({"encoding": "constant", "idle": [0, 0, 0],
                                    "twist": "zeros", "head": "zeros", "body": "zeros"})"),
        set("runtime_action_scale", "0.5"),
    } +
    kNonBacklashObservations;

inline const Edits kBallKick =
    Edits{
        set("task", R"("Mjlab-BallKick-Flat-Quillet")"),
        set("slot", R"("kick_left")"),
        set("role", R"("kick_left")"),
        set("command_encoding", R"("constant")"),
        set("command_contract", R"({"encoding": "constant", "idle": [0, 0, 0],
                                    "twist": "zeros", "head": "zeros", "body": "zeros"})"),
        set("required_skill_settings", R"({"name": "kick_left", "duration": 0.5, "chain": false,
            "command": [0, 0, 0], "unwind": [0.0, 0.0, 0.0], "unwind_s": 0,
            "params": {"action_scale": 1}})"),
        set("actions.joint_pos.scale", "1.0"),
        set("observations.terms.head_command",
            R"({"func": {"callable": "quillet.mdp.zero_command_padding"}, "params": {"dim": 4}})"),
        set("observations.terms.body_command",
            R"({"func": {"callable": "quillet.mdp.zero_command_padding"}, "params": {"dim": 6}})"),
    } +
    kNonBacklashObservations;

inline json::Value walk_contract(const Edits& edits = {}) {
  return edited(walk_contract_text(), edits);
}

// Execution coefficients of a uniform runtime profile.
struct UniformProfile {
  double action_scale = 1.0;
  double head_lowpass = 1.0;
  double legs_lowpass = 1.0;
};

// Beside the model file `model`: `contract`, a manifest naming the model's
// digest and the contract's task, and, when given, a uniform execution
// profile for that digest.
inline void write_model_documents(const std::filesystem::path& model, const json::Value& contract,
                                  std::optional<UniformProfile> profile = std::nullopt) {
  const std::filesystem::path dir = model.parent_path();
  const auto bytes = read_whole_file(model);
  EXPECT_TRUE(bytes) << model;
  const std::string digest = sha256_digest_text(bytes ? *bytes : "");
  std::ofstream(dir / "deployment-contract.json") << json::to_string(contract);
  const json::Value* task = contract.is_object() ? contract.as_object().find("task") : nullptr;
  std::ofstream(dir / "manifest.json") << R"({"onnx_sha256": ")" << digest << R"(", "task": )"
                                       << (task ? json::to_string(*task) : "null") << "}";
  if (profile) {
    std::ofstream(dir / "deployment-execution.json")
        << R"({"schema": "quillet-runtime-execution/v1", "model_sha256": ")" << digest
        << R"(", "mode": "uniform", "action_scale": )" << profile->action_scale
        << R"(, "head_lowpass": )" << profile->head_lowpass << R"(, "legs_lowpass": )"
        << profile->legs_lowpass << "}";
  }
}

}  // namespace zorl_control::deployment::fixtures
