#!/usr/bin/python3
"""Writes tiny ONNX policy models for tests, with numpy's answers beside them.

  make_models.py feed_forward OUT.onnx [--obs N] [--actions N] [--seed S]
  make_models.py recurrent OUT.onnx [--obs N] [--actions N] [--hidden H] [--seed S]
  make_models.py interface OUT.onnx --inputs DECL... --outputs DECL...
                 [--actions-made N] [--nan-action] [--nan-state] [--constant-action V]

An interface model declares whatever tensors it is told (DECL is
name:type:dims, as obs:float:-1,61; -1 is a dynamic dimension) so that loaders
can be shown odd interfaces. Its first output is tanh of the first input
through fixed weights, --actions-made values wide (a width left to run time,
so the declared shape stands), or every action V with --constant-action;
every later output k is
0.5 * input k + 1 (zeros of its declared shape when there is no input k).

Beside OUT.onnx it writes OUT.onnx.expected: one line per step, the 61 (or N)
observation values, a '|', and the actions numpy computes for that step. The
recurrent model's steps follow each other, so its state carries over.
"""
import argparse

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


def feed_forward(args, rng):
    w = rng.standard_normal((args.obs, args.actions)).astype(np.float32) * 0.3
    b = rng.standard_normal((args.actions,)).astype(np.float32) * 0.1
    nodes = [
        helper.make_node("MatMul", ["obs", "w"], ["mm"]),
        helper.make_node("Add", ["mm", "b"], ["pre"]),
        helper.make_node("Tanh", ["pre"], ["actions"]),
    ]
    graph = helper.make_graph(
        nodes, "policy",
        [helper.make_tensor_value_info("obs", TensorProto.FLOAT, [1, args.obs])],
        [helper.make_tensor_value_info("actions", TensorProto.FLOAT, [1, args.actions])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])

    def run(obs, state):
        return np.tanh(obs @ w + b).astype(np.float32), state

    return graph, run, None


def recurrent(args, rng):
    h = args.hidden
    # ONNX LSTM gate order: input, output, forget, cell.
    W = (rng.standard_normal((1, 4 * h, args.obs)) * 0.2).astype(np.float32)
    R = (rng.standard_normal((1, 4 * h, h)) * 0.2).astype(np.float32)
    B = (rng.standard_normal((1, 8 * h)) * 0.1).astype(np.float32)
    w_out = (rng.standard_normal((h, args.actions)) * 0.3).astype(np.float32)
    nodes = [
        helper.make_node("Unsqueeze", ["obs", "axis0"], ["x"]),
        helper.make_node("LSTM", ["x", "W", "R", "B", "", "h_in", "c_in"], ["y", "h_out", "c_out"],
                         hidden_size=h),
        helper.make_node("Squeeze", ["h_out", "axis0"], ["h_flat"]),
        helper.make_node("MatMul", ["h_flat", "w_out"], ["pre"]),
        helper.make_node("Tanh", ["pre"], ["actions"]),
    ]
    state = [1, 1, h]
    graph = helper.make_graph(
        nodes, "policy",
        [helper.make_tensor_value_info("obs", TensorProto.FLOAT, [1, args.obs]),
         helper.make_tensor_value_info("h_in", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_in", TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("actions", TensorProto.FLOAT, [1, args.actions]),
         helper.make_tensor_value_info("h_out", TensorProto.FLOAT, state),
         helper.make_tensor_value_info("c_out", TensorProto.FLOAT, state)],
        [numpy_helper.from_array(W, "W"), numpy_helper.from_array(R, "R"),
         numpy_helper.from_array(B, "B"), numpy_helper.from_array(w_out, "w_out"),
         numpy_helper.from_array(np.array([0], dtype=np.int64), "axis0")])

    def run(obs, hc):
        h_prev, c_prev = hc
        gates = obs @ W[0].T + h_prev @ R[0].T + B[0, :4 * h] + B[0, 4 * h:]
        i, o, f, c = np.split(gates, 4, axis=1)
        c_new = sigmoid(f) * c_prev + sigmoid(i) * np.tanh(c)
        h_new = sigmoid(o) * np.tanh(c_new)
        return np.tanh(h_new @ w_out).astype(np.float32), (h_new, c_new)

    return graph, run, (np.zeros((1, h), np.float32), np.zeros((1, h), np.float32))


ELEMENT_TYPES = {"float": TensorProto.FLOAT, "double": TensorProto.DOUBLE,
                 "int64": TensorProto.INT64}


def parse_decl(text):
    name, type_name, dims = text.split(":")
    dims = [int(d) for d in dims.split(",")] if dims else []
    return name, ELEMENT_TYPES[type_name], dims


def value_info(decl, index):
    name, elem, dims = decl
    shape = [f"dyn{index}_{i}" if d == -1 else d for i, d in enumerate(dims)]
    return helper.make_tensor_value_info(name, elem, shape)


def interface(args, rng):
    inputs = [parse_decl(d) for d in args.inputs]
    outputs = [parse_decl(d) for d in args.outputs]
    nodes, inits = [], []

    def const(name, array):
        inits.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def as_float(name, elem, tag):
        if elem == TensorProto.FLOAT:
            return name
        nodes.append(helper.make_node("Cast", [name], [tag], to=TensorProto.FLOAT))
        return tag

    def to_declared(name, elem, out_name):
        if elem == TensorProto.FLOAT:
            nodes.append(helper.make_node("Identity", [name], [out_name]))
        else:
            nodes.append(helper.make_node("Cast", [name], [out_name], to=elem))

    first_name, first_elem, first_dims = inputs[0]
    width = int(np.prod([max(d, 1) for d in first_dims]))
    made = args.actions_made if args.actions_made is not None else outputs[0][2][-1]
    w = (rng.standard_normal((width, made)) * 0.3).astype(np.float32)
    if args.constant_action is not None:
        w = np.zeros((width, made), np.float32)
    x = as_float(first_name, first_elem, "x_float")
    nodes.append(helper.make_node("Reshape", [x, const("flat_shape", np.array([1, -1], np.int64))],
                                  ["x_flat"]))
    nodes.append(helper.make_node("MatMul", ["x_flat", const("w", w)], ["pre"]))
    if args.constant_action is not None:
        bias = np.full((1, made), args.constant_action, np.float32)
        nodes.append(helper.make_node("Add", ["pre", const("bias", bias)], ["act"]))
    else:
        nodes.append(helper.make_node("Tanh", ["pre"], ["act"]))
    act = "act"
    if args.actions_made is not None:
        # A width the runtime cannot infer, so the declared one stands.
        nodes.append(helper.make_node("Mul", ["x_flat", const("zero", np.float32(0.0))], ["x_zero"]))
        nodes.append(helper.make_node("ReduceSum", ["x_zero"], ["zero_sum"], keepdims=0))
        nodes.append(helper.make_node("Add", ["zero_sum", const("made", np.float32(made))],
                                      ["made_f"]))
        nodes.append(helper.make_node("Cast", ["made_f"], ["made_i"], to=TensorProto.INT64))
        nodes.append(helper.make_node("Reshape", ["made_i", const("one_dim", np.array([1], np.int64))],
                                      ["made_1"]))
        nodes.append(helper.make_node("Concat", [const("batch", np.array([1], np.int64)), "made_1"],
                                      ["full_shape"], axis=0))
        # Even the rank is left to run time: the shape tensor is sliced to a
        # length computed from the input.
        nodes.append(helper.make_node("Add", ["zero_sum", const("two", np.float32(2.0))], ["rank_f"]))
        nodes.append(helper.make_node("Cast", ["rank_f"], ["rank_i"], to=TensorProto.INT64))
        nodes.append(helper.make_node("Reshape", ["rank_i", "one_dim"], ["rank_1"]))
        nodes.append(helper.make_node("Slice", ["full_shape", const("start", np.array([0], np.int64)),
                                                "rank_1"], ["act_shape"]))
        nodes.append(helper.make_node("Reshape", ["act", "act_shape"], ["act_wide"]))
        act = "act_wide"
    if args.nan_action:
        poison = np.zeros((1, made), np.float32)
        poison[0, made // 2] = np.nan
        nodes.append(helper.make_node("Add", ["act", const("poison", poison)], ["act_nan"]))
        act = "act_nan"
    to_declared(act, outputs[0][1], outputs[0][0])

    half, one = const("half", np.float32(0.5)), const("one", np.float32(1.0))
    for k, (name, elem, dims) in enumerate(outputs[1:], start=1):
        if k < len(inputs):
            src = as_float(inputs[k][0], inputs[k][1], f"in{k}_float")
            nodes.append(helper.make_node("Mul", [src, half], [f"scaled{k}"]))
            nodes.append(helper.make_node("Add", [f"scaled{k}", one], [f"next{k}"]))
        else:
            zeros = np.zeros([max(d, 1) for d in dims], np.float32)
            nodes.append(helper.make_node("Identity", [const(f"zeros{k}", zeros)], [f"next{k}"]))
        result = f"next{k}"
        if args.nan_state and k == 1:
            nodes.append(helper.make_node("Mul", [result, const("nan", np.float32(np.nan))],
                                          [f"nan{k}"]))
            result = f"nan{k}"
        to_declared(result, elem, name)

    graph = helper.make_graph(nodes, "policy",
                              [value_info(d, i) for i, d in enumerate(inputs)],
                              [value_info(d, len(inputs) + i) for i, d in enumerate(outputs)],
                              inits)
    return graph, None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["feed_forward", "recurrent", "interface"])
    parser.add_argument("out")
    parser.add_argument("--obs", type=int, default=61)
    parser.add_argument("--actions", type=int, default=14)
    parser.add_argument("--hidden", type=int, default=8)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--steps", type=int, default=3)
    parser.add_argument("--inputs", nargs="+", default=[])
    parser.add_argument("--outputs", nargs="+", default=[])
    parser.add_argument("--actions-made", type=int)
    parser.add_argument("--nan-action", action="store_true")
    parser.add_argument("--constant-action", type=float)
    parser.add_argument("--nan-state", action="store_true")
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    kinds = {"feed_forward": feed_forward, "recurrent": recurrent, "interface": interface}
    graph, run, state = kinds[args.kind](args, rng)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, args.out)

    with open(args.out + ".expected", "w") as expected:
        for _ in range(args.steps if run else 0):
            obs = rng.uniform(-1.0, 1.0, (1, args.obs)).astype(np.float32)
            actions, state = run(obs, state)
            expected.write(" ".join(repr(float(v)) for v in obs[0]) + " | " +
                           " ".join(repr(float(v)) for v in actions[0]) + "\n")


if __name__ == "__main__":
    main()
