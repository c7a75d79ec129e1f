#!/usr/bin/python3
"""Writes tiny ONNX policy models for tests, with numpy's answers beside them.

  make_models.py feed_forward OUT.onnx [--obs N] [--actions N] [--seed S]
  make_models.py recurrent OUT.onnx [--obs N] [--actions N] [--hidden H] [--seed S]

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["feed_forward", "recurrent"])
    parser.add_argument("out")
    parser.add_argument("--obs", type=int, default=61)
    parser.add_argument("--actions", type=int, default=14)
    parser.add_argument("--hidden", type=int, default=8)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--steps", type=int, default=3)
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    graph, run, state = (feed_forward if args.kind == "feed_forward" else recurrent)(args, rng)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, args.out)

    with open(args.out + ".expected", "w") as expected:
        for _ in range(args.steps):
            obs = rng.uniform(-1.0, 1.0, (1, args.obs)).astype(np.float32)
            actions, state = run(obs, state)
            expected.write(" ".join(repr(float(v)) for v in obs[0]) + " | " +
                           " ".join(repr(float(v)) for v in actions[0]) + "\n")


if __name__ == "__main__":
    main()
