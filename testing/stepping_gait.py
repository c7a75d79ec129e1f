"""A walk made without training: a stepping pattern computed from the robot's
own description and written as an ONNX policy with the loader's interface.

The model keeps the gait's phase and the height of its steps in the
recurrent state ("h_in" -> "h_out"; "c_in" passes through) and turns the
twist command of the observation into joint actions around Home: each foot
stands on the ground and slides back under the trunk for half a cycle, then
lifts and swings forward; the two feet take turns. A forward command
lengthens the stride, a turn twists the feet about the trunk's centre; a
sideways command is left out (with no roll at the ankle a sideways step
cannot keep the sole level). The joint angles for each foot place come
from a small inverse kinematics over the embedded robot description, fitted
with a few harmonics of the phase.

Importing needs numpy and onnx; `write_walk(path, home, action_scale)`
writes the model.
"""
import pathlib
import re

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

DESCRIPTION = pathlib.Path(__file__).resolve().parents[1] / "kinematics/src/lib.cpp"

# The fourteen driven joints in the order of the actions (no mouth).
ACTION_JOINTS = ("left_hip_yaw", "left_hip_roll", "left_hip_pitch", "left_knee", "left_ankle",
                 "neck_pitch", "head_pitch", "head_yaw", "head_roll", "right_hip_yaw",
                 "right_hip_roll", "right_hip_pitch", "right_knee", "right_ankle")
LEGS = {"left": ACTION_JOINTS[0:5], "right": ACTION_JOINTS[9:14]}

CONTROL_HZ = 50.0
CYCLE_HZ = 1.5          # one left and one right step
STEP_HEIGHT_M = 0.015
STRIDE_M = 0.04         # the foot's travel under the trunk per step, at full speed
SWEEP_RAD = 0.3         # the foot's turn under the trunk per step, at full turn
FULL_SPEED = 2.0 * STRIDE_M * CYCLE_HZ   # m/s, the forward command that gets STRIDE_M
FULL_TURN = 2.0 * SWEEP_RAD * CYCLE_HZ   # rad/s
# Commands at least this large lift the feet to the full step height.
LIFT_SPEED = 0.04
LIFT_TURN = 0.3
SAMPLES = 96
HARMONICS = 6
OBS_VX, OBS_WZ = 48, 50  # twist lin_vel_x and ang_vel_z in the observation


def _quat(q):
    w, x, y, z = np.asarray(q, float) / np.linalg.norm(q)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def _about_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def _rotation_vector(r):
    angle = np.arccos(np.clip((np.trace(r) - 1.0) / 2.0, -1.0, 1.0))
    axis = np.array([r[2, 1] - r[1, 2], r[0, 2] - r[2, 0], r[1, 0] - r[0, 1]]) / 2.0
    return axis if angle < 1e-9 else axis * angle / np.sin(angle)


class Legs:
    """Forward and inverse kinematics of the feet in the trunk's frame."""

    def __init__(self):
        import xml.etree.ElementTree as ET
        text = re.search(r'R"mjcf\((.*?)\)mjcf"', DESCRIPTION.read_text(), re.S).group(1)
        trunk = ET.fromstring(text.strip()).find("worldbody").find("body")
        # Per foot, the fixed moves and joint turns from the trunk to its site.
        self._chains = {side: self._chain(trunk, side + "_foot", []) for side in LEGS}

    @staticmethod
    def _chain(body, site_name, above):
        def vec(element, key, default):
            return np.array([float(v) for v in element.get(key, default).split()])

        links = above + [("move", vec(body, "pos", "0 0 0"), _quat(vec(body, "quat", "1 0 0 0")))]
        links += [("joint", joint.get("name")) for joint in body.findall("joint")]
        for site in body.findall("site"):
            if site.get("name") == site_name:
                return links + [("move", vec(site, "pos", "0 0 0"),
                                 _quat(vec(site, "quat", "1 0 0 0")))]
        for child in body.findall("body"):
            found = Legs._chain(child, site_name, links)
            if found:
                return found
        return None

    def foot(self, side, angles):
        """Position and rotation of the `side` foot's site for joint `angles`."""
        position, rotation = np.zeros(3), np.eye(3)
        for link in self._chains[side]:
            if link[0] == "move":
                position = position + rotation @ link[1]
                rotation = rotation @ link[2]
            else:
                rotation = rotation @ _about_z(angles.get(link[1], 0.0))
        return position, rotation

    def solve(self, side, home, shift, turn, start):
        """Joint angles that move the foot by `shift` and turn it by `turn`
        about the vertical, from where it stands at `home`, sole kept level;
        the search begins at the angles `start`."""
        at_home, sole = self.foot(side, home)
        wanted_at, wanted_sole = at_home + shift, _about_z(turn) @ sole
        angles = dict(start)
        for _ in range(20):
            at, rotation = self.foot(side, angles)
            error = np.concatenate([wanted_at - at, 0.05 * _rotation_vector(wanted_sole @ rotation.T)])
            jacobian = np.zeros((6, 5))
            for k, joint in enumerate(LEGS[side]):
                moved = dict(angles)
                moved[joint] += 1e-6
                at_moved, rotation_moved = self.foot(side, moved)
                jacobian[:, k] = np.concatenate(
                    [at_moved - at, 0.05 * _rotation_vector(rotation_moved @ rotation.T)]) / 1e-6
            # Five joints cannot meet all six aims: the search ends where
            # its steps do, at the least-squares pose.
            step = np.linalg.lstsq(jacobian, error, rcond=None)[0]
            if np.linalg.norm(step) < 1e-7:
                break
            for k, joint in enumerate(LEGS[side]):
                angles[joint] += step[k]
        return angles


def _foot_path(phase):
    """Along the stride (+0.5 front, -0.5 back) and up (0..1) at `phase`."""
    if phase < np.pi:  # stance: back under the trunk at an even pace
        return 0.5 - phase / np.pi, 0.0
    s = (phase - np.pi) / np.pi  # swing: lifted, forward
    return -0.5 * np.cos(np.pi * s), np.sin(np.pi * s)


def _patterns(home):
    """Joint offsets over one cycle: from the lift alone, and the change a
    full-speed stride and a full turn make on top of it, per unit command."""
    legs = Legs()
    phases = np.linspace(0.0, 2.0 * np.pi, SAMPLES, endpoint=False)
    lift, forward, turn = (np.zeros((SAMPLES, len(ACTION_JOINTS))) for _ in range(3))
    last = {}
    for i, phase in enumerate(phases):
        for side, offset in (("left", 0.0), ("right", np.pi)):
            along, up = _foot_path((phase + offset) % (2.0 * np.pi))
            raised = np.array([0.0, 0.0, STEP_HEIGHT_M * up])
            stance_at, _ = legs.foot(side, home)
            sweep = SWEEP_RAD * along
            cases = {
                "lift": (raised, 0.0),
                "forward": (raised + np.array([STRIDE_M * along, 0.0, 0.0]), 0.0),
                "turn": (raised + _about_z(sweep) @ stance_at - stance_at, sweep),
            }
            # Each sample starts from the one before it, a short way off.
            solved = {name: legs.solve(side, home, *case, last.get((side, name), home))
                      for name, case in cases.items()}
            last.update({(side, name): angles for name, angles in solved.items()})
            for joint in LEGS[side]:
                k = ACTION_JOINTS.index(joint)
                lift[i, k] = solved["lift"][joint] - home[joint]
                forward[i, k] = (solved["forward"][joint] - solved["lift"][joint]) / FULL_SPEED
                turn[i, k] = (solved["turn"][joint] - solved["lift"][joint]) / FULL_TURN
    return phases, lift, forward, turn


def _harmonics(phases):
    k = np.arange(1, HARMONICS + 1)
    angles = np.outer(phases, k)
    return np.hstack([np.ones((len(phases), 1)), np.cos(angles), np.sin(angles)])


def write_walk(path, home, action_scale):
    """The stepping walk for a model whose targets are Home plus
    `action_scale` times its actions; `home` maps joint names to radians."""
    home = {name: home.get(name, 0.0) for name in ACTION_JOINTS}
    phases, *patterns = _patterns(home)
    basis = _harmonics(phases)
    lift, forward, turn = (np.linalg.lstsq(basis, p, rcond=None)[0].astype(np.float32) / action_scale
                           for p in patterns)

    inits = []

    def const(name, value, dtype=np.float32):
        inits.append(numpy_helper.from_array(np.asarray(value, dtype), name))
        return name

    node = helper.make_node
    step = 2.0 * np.pi * CYCLE_HZ / CONTROL_HZ
    nodes = [
        node("Gather", ["obs", const("vx_at", [OBS_VX], np.int64)], ["vx_raw"], axis=1),
        node("Gather", ["obs", const("wz_at", [OBS_WZ], np.int64)], ["wz_raw"], axis=1),
        node("Clip", ["vx_raw", const("vx_low", -FULL_SPEED), const("vx_high", FULL_SPEED)], ["vx"]),
        node("Clip", ["wz_raw", const("wz_low", -FULL_TURN), const("wz_high", FULL_TURN)], ["wz"]),
        # How high the feet lift: the larger share of a command, up to 1,
        # followed smoothly so steps start and end gently.
        node("Abs", ["vx"], ["vx_abs"]),
        node("Abs", ["wz"], ["wz_abs"]),
        node("Mul", ["vx_abs", const("per_speed", 1.0 / LIFT_SPEED)], ["vx_share"]),
        node("Mul", ["wz_abs", const("per_turn", 1.0 / LIFT_TURN)], ["wz_share"]),
        node("Max", ["vx_share", "wz_share"], ["share"]),
        node("Min", ["share", const("one", 1.0)], ["lift_wanted"]),
        node("Reshape", ["h_in", const("flat", [1, 2], np.int64)], ["h_flat"]),
        node("Gather", ["h_flat", const("phase_at", [0], np.int64)], ["phase"], axis=1),
        node("Gather", ["h_flat", const("lift_at", [1], np.int64)], ["lift_was"], axis=1),
        node("Sub", ["lift_wanted", "lift_was"], ["lift_gap"]),
        node("Mul", ["lift_gap", const("lift_follow", 0.15)], ["lift_change"]),
        node("Add", ["lift_was", "lift_change"], ["lift"]),
        # The phase moves on one tick, kept within one cycle.
        node("Add", ["phase", const("phase_step", step)], ["phase_raw"]),
        node("Mul", ["phase_raw", const("per_cycle", 1.0 / (2.0 * np.pi))], ["cycles"]),
        node("Floor", ["cycles"], ["whole"]),
        node("Mul", ["whole", const("cycle", 2.0 * np.pi)], ["wrap"]),
        node("Sub", ["phase_raw", "wrap"], ["phase_next"]),
        node("Concat", ["phase_next", "lift"], ["h_next"], axis=1),
        node("Reshape", ["h_next", const("state", [1, 1, 2], np.int64)], ["h_out"]),
        node("Identity", ["c_in"], ["c_out"]),
        # The pattern at this tick's phase.
        node("Mul", ["phase", const("orders", np.arange(1, HARMONICS + 1)[None, :])], ["angles"]),
        node("Cos", ["angles"], ["cosines"]),
        node("Sin", ["angles"], ["sines"]),
        node("Concat", [const("constant", [[1.0]]), "cosines", "sines"], ["basis"], axis=1),
        node("MatMul", ["basis", const("lift_pattern", lift)], ["lift_offsets"]),
        node("MatMul", ["basis", const("forward_pattern", forward)], ["forward_offsets"]),
        node("MatMul", ["basis", const("turn_pattern", turn)], ["turn_offsets"]),
        node("Mul", ["lift_offsets", "lift"], ["lifted"]),
        node("Mul", ["forward_offsets", "vx"], ["strode"]),
        node("Mul", ["turn_offsets", "wz"], ["turned"]),
        node("Add", ["lifted", "strode"], ["lifted_strode"]),
        node("Add", ["lifted_strode", "turned"], ["actions"]),
    ]
    state = [1, 1, 2]
    graph = helper.make_graph(
        nodes, "stepping_walk",
        [helper.make_tensor_value_info("obs", TensorProto.FLOAT, [1, 61]),
         helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("actions", TensorProto.FLOAT, [1, len(ACTION_JOINTS)]),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)],
        inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, str(path))


def write_still(path):
    """A model whose every action is zero: it holds Home."""
    graph = helper.make_graph(
        [helper.make_node("Identity", ["zeros"], ["actions"])], "still",
        [helper.make_tensor_value_info("obs", TensorProto.FLOAT, [1, 61])],
        [helper.make_tensor_value_info("actions", TensorProto.FLOAT, [1, len(ACTION_JOINTS)])],
        [numpy_helper.from_array(np.zeros((1, len(ACTION_JOINTS)), np.float32), "zeros")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, str(path))
