// The motion, lifecycle and music calls over a real Unix socket, on a robot
// with the default parameters (servo bus of the other protocol, no voice).
#include "server_test_peer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace gaitd {
namespace {

using test::LineClient;
using test::ServerRig;

// Drives the robot's JSON-RPC calls as a client would: each request is one hand-built line, and
// the replies are checked as text. One test sends a run of calls over a single connection and then
// reads the intents they left behind; the other checks the reply to a head-aiming call. In the
// first test the calls share one robot, so their order matters.
std::string call_line(int id, std::string_view method, std::string_view params) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + std::string(method) +
         R"(","params":)" + std::string(params) + "}";
}

std::string result_line(int id, std::string_view result) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + std::string(result) +
         "}";
}

TEST(MotionCallsOverTheSocket, AnswerWhatTheRobotAllows) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  struct Case {
    const char* method;
    const char* params;
    const char* result;
  };
  // The rows build on one another: switching the policy off is what gets robot.do refused in the
  // next row, and the last row switches it on again for the check below. Rows whose text holds a
  // closing parenthesis right before a quote need the j delimiter, because a plain raw string
  // would end there.
  const Case cases[] = {
      {"robot.move", R"({"vx":0.3,"vy":0,"vyaw":0})", R"({"accepted":true})"},
      {"robot.stop", "{}", R"({"accepted":true})"},
      {"robot.enable", R"({"on":false})",
       R"({"accepted":true,"reason":"disabled — returning to the home pose"})"},
      {"robot.do", R"({"skill":"kick_left"})",
       R"({"accepted":false,"reason":"the policy is not driving — press Start on the pad"})"},
      {"robot.setMode", R"({"mode":"Roller"})",
       R"({"accepted":false,"reason":"mode must be walk, roller, roller_crouch or roller_spin"})"},
      {"robot.sound", R"({"tag":"coo"})",
       R"j({"accepted":false,"reason":"this robot has no voice: audio is disabled, or its bank is empty (run `sounds ensure-bank`)"})j"},
      {"robot.theremin", R"({"active":false})",
       R"({"accepted":false,"reason":"this robot has no voice to play a theremin in"})"},
      {"robot.chorale", R"({"active":true,"piece":7})",
       R"j({"accepted":false,"reason":"this robot has not opted in to singing with others (`[chorale] accept` in gaitd.toml)"})j"},
      {"robot.rebootMotors", R"({"ids":[]})", R"({"accepted":true})"},
      {"chorale.subscribe", "{}", R"({"accepted":true})"},
      {"robot.enable", R"({"on":true})", R"({"accepted":true,"reason":"enabled — driving"})"},
  };
  // Ids count up from 1, so a reply to an earlier call cannot pass for the current one.
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    EXPECT_EQ(client.call(call_line(id, c.method, c.params)), result_line(id, c.result))
        << c.method;
  }
  // The second row's stop cleared the 0.3 stored by robot.move, and an accepted reboot of no ids
  // leaves nothing to take.
  const auto view = rig.intents().read();
  EXPECT_EQ(view.vx, 0.0);
  EXPECT_TRUE(view.policy_enabled);
  EXPECT_EQ(rig.intents().take_reboot(), std::vector<std::uint8_t>{});
}

TEST(MotionCallsOverTheSocket, LookAnswersTheHeadAngles) {
  ServerRig rig;
  LineClient client(rig.socket_path());
  const std::string reply =
      client.call(call_line(1, "robot.look", R"({"x":1,"y":0,"z":0.12739,"neck_pitch":0})"));
  EXPECT_TRUE(reply.starts_with(
      R"({"jsonrpc":"2.0","id":1,"result":{"clamped":false,"head":{"head_pitch":)"))
      << reply;
  // The yaw is a computed number, so its name alone is searched for.
  for (const char* member : {R"("head_roll":0.0,)", R"("head_yaw":)", R"("neck_pitch":0.0}})"}) {
    EXPECT_NE(reply.find(member), std::string::npos) << member << " in " << reply;
  }
}

}  // namespace
}  // namespace gaitd
