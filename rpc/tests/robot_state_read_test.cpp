/*
 * Checks how a RobotState is read from a robot.state notification and from bare JSON, in object
 * and array form. state_with builds a valid body from the required members plus whatever a test
 * appends, and from wraps such a body in a Request for RobotState::from_notification, which yields
 * an empty optional when it refuses. Error wording is checked separately through reply_refusal,
 * since that optional carries no message. One test also sends a state through robot_state_line and
 * back.
 */
#include <rpc/robot_state.hpp>

#include <json/reader.hpp>

#include "reply_reading.hpp"

#include <gtest/gtest.h>

namespace {

using rpc::RobotState;
using rpc_test::reply_refusal;

// The eight members without a default, with neither braces nor a trailing comma, so that
// state_with can close the object or append to it.
constexpr std::string_view kRequired =
    R"("t":1.5,"move":{"requested":[0,0,0],"applied":[0,0,0]},"head":[0,0,0,0],)"
    R"("policy":"walk","safety":{"fallen":false,"limp":false},"loop":{"hz":50,"missed":0},)"
    R"("joints":[0.1],"targets":[0.2])";

// The extra members come after the required ones, which lets a test repeat a key such as "t" and
// see which value wins. An empty extra adds no comma, as that would make the JSON invalid.
std::string state_with(std::string_view extra) {
  std::string text = "{" + std::string(kRequired);
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

// The params text must be valid JSON, because the parse result is dereferenced unchecked. Passing
// nullopt leaves params absent, which is a different input from the text "null"; both are refused.
std::optional<RobotState> from(std::string method, std::optional<std::string> params) {
  rpc::Request notification{"2.0", std::nullopt, std::move(method), std::nullopt};
  if (params) notification.params = *json::parse(*params);
  return RobotState::from_notification(notification);
}

TEST(RobotStateRead, RequiredMembersAloneGiveTheDefaults) {
  auto state = from("robot.state", state_with(""));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->t, 1.5);
  EXPECT_EQ(state->loop.hz, 50.0);
  EXPECT_TRUE(state->velocities.empty());
  EXPECT_TRUE(state->currents_ma.empty());
  EXPECT_TRUE(state->skeleton.empty());
  EXPECT_EQ(state->odom, rpc::OdomState{});
  EXPECT_EQ(state->t_ns, 0u);
  EXPECT_FALSE(state->theremin || state->chorale || state->imu || state->frames);
  EXPECT_FALSE(state->safety.gain);

  // The method must match exactly, including case and trailing space. The last pair has the right
  // method but a null list: velocities may be left out, yet null does not count as leaving it out.
  for (auto [method, params] : {std::pair<std::string, std::optional<std::string>>{
                                    "Robot.state", state_with("")},
                                {"robot.state ", state_with("")},
                                {"robot.state", std::nullopt},
                                {"robot.state", "null"},
                                {"robot.state", state_with(R"("velocities":null)")}}) {
    EXPECT_FALSE(from(method, params)) << method << " " << params.value_or("none");
  }
}

TEST(RobotStateRead, WhatTheDaemonWritesReadsBack) {
  RobotState written;
  written.t = 3;
  written.move.limit_by(rpc::LimitReason::joint_range);
  written.policy = "stand";
  written.joints = {0.5, -0.25};
  written.targets = {0.5, -0.25};
  written.safety.gain = 32;
  // Optional blocks are filled here because an unset one would read back equal even if its reader
  // did nothing. velocities and currents_ma stay empty to cover the opposite case.
  written.imu = rpc::ImuState{{0.1, 0.2, 0.3}, {1, 0, 0, 0}};
  written.frames = rpc::FramesState{};
  written.frames->head_imu = rpc::PoseState{{1, 2, 3}, {0, 1, 0, 0}};
  written.chorale = rpc::ChoraleState{true, "alto", true, 2.5, 3};
  written.theremin = rpc::ThereminState{0.3, 440, 0.5, 7, true, "tof"};
  written.skeleton = {rpc::PoseState{{1, 1, 1}, {1, 0, 0, 0}}};
  auto line = rpc::robot_state_line(written);
  auto read = RobotState::from_notification(*rpc::Request::read(line));
  ASSERT_TRUE(read) << line;
  EXPECT_EQ(*read, written);
}

TEST(RobotStateRead, RefusalsAndNestedDefaults) {
  // Most texts are fragments, which works because a bad member is reported before missing ones are
  // looked for: a gain of 65536, one above the u16 maximum, is named although `t` is absent too.
  // Among missing members the first in declaration order is reported, so with t, policy and head
  // present it is `move`. In array form seven elements fall short of the eight required, and
  // eighteen exceed the seventeen declared.
  const std::pair<std::string, std::string_view> refused[] = {
      {R"({"move":{"requested":[0,0,0],"applied":[0,0,0]},"head":[0,0,0,0],"policy":"p",)"
       R"("safety":{"fallen":false,"limp":false},"loop":{"hz":1,"missed":0},"joints":[],"targets":[]})",
       "missing field `t`"},
      {R"({"head":[0,0,0]})", "invalid length 3, expected an array of length 4"},
      {R"({"t":1,"head":[0,0,0,0,0]})", "invalid length 5, expected fewer elements in array"},
      {R"({"t":1,"policy":"p","head":[0,0,0,0]})", "missing field `move`"},
      {state_with(R"("odom":null)"), "invalid type: null, expected struct OdomState"},
      {state_with(R"("skeleton":null)"), "invalid type: null, expected a sequence"},
      {state_with(R"("odom":{"yaw":1})"), "missing field `position`"},
      {state_with(R"("t_ns":-1)"), "invalid value: integer `-1`, expected u64"},
      {state_with(R"("t_ns":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {R"({"safety":{"fallen":false,"limp":false,"gain":65536}})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"safety":{"fallen":false,"limp":false,"gain":2.0}})",
       "invalid type: floating point `2.0`, expected u16"},
      {R"({"move":{"requested":[0,0,0],"applied":[0,0,0],"limited_by":[1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"move":{"requested":[0,0,0],"applied":[0,0,0],"limited_by":null}})",
       "invalid type: null, expected a sequence"},
      {R"([1,{"requested":[0,0,0],"applied":[0,0,0]},[0,0,0,0],"p",[false,false],[50,0],[]])",
       "invalid length 7, expected struct RobotState with 17 elements"},
      {R"([1,[[0,0,0],[0,0,0]],[0,0,0,0],"p",[false,false],[50],[],[]])",
       "invalid length 1, expected struct LoopState with 2 elements"},
      {R"([1,[[0,0,0],[0,0,0]],[0,0,0,0],"p",[false,false,[0,0,0,0]],[50,0],[],[]])",
       "invalid length 4, expected fewer elements in array"},
      {R"([1,[[0,0,0],[0,0,0]],[0,0,0,0],"p",[false,false],[50,0],[],[],[],[],[[0,0,0],0],)"
       R"(null,null,0,null,null,[],1])",
       "invalid length 18, expected fewer elements in array"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_EQ(reply_refusal<RobotState>(text), message) << text;

  // "t" and "safety" appear twice in this text, and the later value wins: t is 5 rather than 1.5,
  // and fallen is true. The stray top-level "gain" and the upper-case "GAIN" are ignored as
  // unknown keys.
  auto state = rpc_test::reply_record<RobotState>(
      state_with(R"("imu":{},"frames":{},"theremin":null,"chorale":{"part":null},"t":5,)"
                 R"("gain":7,"safety":{"fallen":true,"limp":false,"gain":null,"GAIN":1})"));
  EXPECT_EQ(state.t, 5.0);
  // An empty object makes the block present with default contents, unlike null, which leaves
  // theremin unset. The default quaternion is four zeros, not the identity rotation.
  EXPECT_EQ(state.imu, rpc::ImuState{});
  EXPECT_EQ(state.imu->quat, (rpc::Quat{0, 0, 0, 0}));
  EXPECT_EQ(state.frames, rpc::FramesState{});
  EXPECT_FALSE(state.frames->head_imu);
  EXPECT_FALSE(state.theremin);
  EXPECT_EQ(state.chorale, rpc::ChoraleState{});
  EXPECT_TRUE(state.safety.fallen);

  // The array form of the eight required members, and nested arrays.
  auto short_form = rpc_test::reply_record<RobotState>(
      R"([1,[[0,0,0],[0,0,0]],[0,0,0,0],"p",[false,true],[50,0],[1],[2]])");
  EXPECT_TRUE(short_form.safety.limp);
  EXPECT_TRUE(short_form.move.limited_by.empty());
}

}  // namespace
