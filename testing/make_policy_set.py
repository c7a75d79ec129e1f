#!/usr/bin/python3
"""Writes a demonstration policy set of small generated models, laid out as an
installed set is, and the [policy] lines that point a parameter file at it.

  make_policy_set.py SET_DIR

SET_DIR gets manifest.json (saying the set is a demonstration, not a trained
one) and one model per slot. None of them is trained: the walk is a stepping
pattern worked out from the robot's description (stepping_gait.py beside
this script), every other model holds Home. The walk and stand models are
folders with the export manifest and deployment contract the loader checks;
the others are bare model files. The [policy] lines go to standard output.
"""
import hashlib
import json
import pathlib
import sys

import stepping_gait

NOTE = ("A demonstration set of generated models, not trained ones: the walk is a "
        "stepping pattern computed from the robot's description, the other models hold Home.")

JOINT_NAMES = ("left_hip_yaw,left_hip_roll,left_hip_pitch,left_knee,left_ankle,neck_pitch,"
               "head_pitch,head_yaw,head_roll,mouth,right_hip_yaw,right_hip_roll,"
               "right_hip_pitch,right_knee,right_ankle")

HOME = {"left_hip_yaw": 0.01, "left_hip_roll": -0.08, "left_hip_pitch": -0.46,
        "left_knee": -0.005, "left_ankle": 0.45, "neck_pitch": 0.35, "head_pitch": 0.34,
        "head_yaw": 0.0, "head_roll": 0.0, "right_hip_yaw": -0.01, "right_hip_roll": 0.08,
        "right_hip_pitch": 0.46, "right_knee": 0.005, "right_ankle": -0.45}

# The one BAM servo parameter file the loader accepts.
BAM_SHA256 = "5f0c1b6a2d9e3f47a8b1c6d0e2f4a7b9c3d5e8f1a2b4c6d8e0f1a3b5c7d9e2f4"

# A target is Home plus this times the action, as the contract says.
ACTION_SCALE = 0.5


def contract(task):
    """An official, adapted backlash contract for `task`, as an export writes it."""
    term = lambda callable_name: {"func": {"callable": callable_name}}
    return {
        "schema": "quillet-deployment-contract/v1",
        "note": NOTE,
        "task": task,
        "task_adapter": "zo1910-official0151",
        "target_firmware": {"version": "0.15.1"},
        "control_hz": 50,
        "export_contract_revision": 3,
        "input_dim": 61,
        "output_dim": 14,
        "obs_normalizer": "baked_in_onnx",
        "onnx_metadata": {"joint_names": JOINT_NAMES},
        "model": {
            "joints": [{"name": name, "home_rad": rad} for name, rad in HOME.items()],
            "actuators": [{"parameter_file": {"sha256": BAM_SHA256}, "kp_fw": 12}],
        },
        "actions": {"joint_pos": {"use_default_offset": True, "offset": 0, "scale": ACTION_SCALE,
                                  "head_alpha": 0.6, "legs_alpha": 0.8}},
        "inference_action_scale": {"value": 1.0, "baked_into_onnx": False},
        "action_ema_old_weight": 0.0,
        "action_filter": {
            "enabled": True, "version": 1, "control_hz": 50,
            "stage": "joint_position_target_after_home_and_scale",
            "reset": "first_target_passthrough_per_environment",
            "update": "once_per_policy_step",
            "previous_action_observation": "raw_policy_output",
            "onnx": "external_filter_not_baked_into_graph",
            "head_alpha": 0.6, "legs_alpha": 0.8,
        },
        "required_policy_settings": {
            "action_scale": ACTION_SCALE, "ground_pick_action_scale": 0.5, "roulade_action_scale": 0.5,
            "head_lowpass": 0.6, "legs_lowpass": 0.8, "ground_pick_period": 2.0,
        },
        "observations": {"terms": {
            "base_ang_vel": term("mjlab.envs.mdp.observations.base_ang_vel"),
            "projected_gravity": term("mjlab.envs.mdp.observations.projected_gravity"),
            "joint_pos": {**term("quillet.mdp.observations.joint_pos_rel_backlash"),
                          "scale": 1.0, "history_length": 0},
            "joint_vel": {**term("quillet.mdp.observations.joint_vel_rel_backlash"),
                          "clip": None, "scale": None},
            "actions": term("mjlab.envs.mdp.observations.last_action"),
            "command": term("mjlab.envs.mdp.observations.generated_commands"),
            "head_command": term("mjlab.envs.mdp.observations.generated_commands"),
            "body_command": term("mjlab.envs.mdp.observations.generated_commands"),
        }},
        "commands": {
            "twist": {
                "ranges": {"lin_vel_x": [-0.5, 0.8], "lin_vel_y": [-0.3, 0.3],
                           "ang_vel_z": [-1.2, 1.2]},
                "ramp_s": 1.5,
                "class_type": {"callable": "mjlab.tasks.velocity.UniformVelocityCommand"},
            },
            "head_pose": {"ranges": [[-0.7, 0.7], [-0.5, 0.5], [-0.4, 0.4], [-0.3, 0.3]]},
            "body_pose": {"ranges": [[-0.01, 0.01], [-0.02, 0.02], [-0.1, 0.1], [-0.2, 0.2],
                                     [-0.3, 0.3], [-0.06, 0.06]]},
        },
    }


def write_json(path, value):
    path.write_text(json.dumps(value, indent=2, ensure_ascii=False) + "\n")


def exported(set_dir, folder, task, write):
    """`folder`/policy.onnx, made by `write`, with its export manifest and contract."""
    model_dir = set_dir / folder
    model_dir.mkdir(parents=True, exist_ok=True)
    model = model_dir / "policy.onnx"
    write(model)
    digest = hashlib.sha256(model.read_bytes()).hexdigest()
    write_json(model_dir / "manifest.json", {"onnx_sha256": digest, "task": task, "note": NOTE})
    write_json(model_dir / "deployment-contract.json", contract(task))
    return model


def bare(set_dir, name):
    model = set_dir / name
    stepping_gait.write_still(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    set_dir = pathlib.Path(sys.argv[1]).resolve()
    set_dir.mkdir(parents=True, exist_ok=True)
    slots = {
        "walk": exported(set_dir, "velocity", "Mjlab-Velocity-Rough-Backlash-Quillet",
                         lambda path: stepping_gait.write_walk(path, HOME, ACTION_SCALE)),
        "stand": exported(set_dir, "standup", "Mjlab-StandUp-Rough-Backlash-Quillet",
                          stepping_gait.write_still),
        "sitstand": bare(set_dir, "sitstand.onnx"),
        "ground_pick": bare(set_dir, "ground_pick.onnx"),
        "kick_left": bare(set_dir, "ball_kick_left.onnx"),
        "kick_right": bare(set_dir, "ball_kick_right.onnx"),
        "roulade": bare(set_dir, "roulade.onnx"),
    }
    write_json(set_dir / "manifest.json", {
        "demonstration": True,
        "note": NOTE,
        "policies": [
            {"file": "velocity/policy.onnx", "name": "walk"},
            {"file": "standup/policy.onnx", "name": "stand"},
            {"file": "sitstand.onnx", "name": "sitstand"},
            {"file": "ground_pick.onnx", "name": "ground_pick", "kind": "episodic",
             "command": {"period_s": 4.0}},
            {"file": "ball_kick_left.onnx", "name": "kick_left", "kind": "episodic",
             "duration_s": 0.5},
            {"file": "ball_kick_right.onnx", "name": "kick_right", "kind": "episodic",
             "duration_s": 0.5},
            {"file": "roulade.onnx", "name": "roulade", "kind": "episodic", "duration_s": 1.0,
             "chain": True},
        ],
    })
    print("[policy]")
    # The scale the models were made for, as their contract asks.
    print(f"action_scale = {ACTION_SCALE}")
    for slot, model in slots.items():
        print(f"{slot} = {json.dumps(str(model))}")


if __name__ == "__main__":
    main()
