/*
 * Pins down the exact JSON text a RobotState is written as, and that this text reads back
 * unchanged. full_state supplies a record with every block filled, which the tests compare whole,
 * alter in a few places or send through Request::read. Other tests start from a default RobotState
 * to see which keys disappear when their data is absent. The names of limit reasons and chorale
 * parts are checked at the end.
 */
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/robot_state.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace rpc;

// The aggregates are filled by position, so the order of the fields in each struct matters here:
// FramesState takes camera, tof and then head_imu, although the keys are written as camera,
// head_imu, tof. Changing a value means changing the expected line and the replacements in the
// non-finite test as well.
RobotState full_state() {
  RobotState s;
  s.t = 12.5;
  s.move = {{0.2, 0, 0.5}, {0.1, 0, 0.5}, {"joint_range", "deadman"}};
  s.head = {0.1, 0, -0.2, 0};
  s.policy = "walk";
  s.safety = {false, true, {0, 0, -1}, 32};
  s.loop = {50, 3};
  s.joints = {0.5, -0.25};
  s.targets = {0.5, -0.3};
  s.velocities = {0, 1e-7};
  s.currents_ma = {120, 80.5};
  s.odom = {{1.5, -0.5, 0}, 0.75};
  s.theremin = ThereminState{0.2, 440, 0.4, 6, true, "vl53l5cx"};
  s.chorale = ChoraleState{true, "alto", true, 3.5, 4};
  // Larger than 32 bits can hold, so a narrowing of the nanosecond count would show in the written
  // text.
  s.t_ns = 12'500'000'000;
  s.imu = ImuState{{0.01, -0.02, 0}, {1, 0, 0, 0}};
  s.frames = FramesState{{{0.1, 0, 0.3}, {1, 0, 0, 0}},
                         {{0.1, 0, 0.25}, {0.5, 0.5, 0.5, 0.5}},
                         PoseState{{0, 0, 0.2}, {1, 0, 0, 0}}};
  s.skeleton = {PoseState{{0, 0, 0.4}, {1, 0, 0, 0}}};
  return s;
}

// Every member present: keys in byte order at every level ("t", "t_ns",
// "targets"), limit names in the order the loop hit them, flags written true.
TEST(RobotStateWrite, FullRecordLine) {
  // Floating-point members keep a fraction even when whole, so hz is 50.0, while counts such as
  // missed and zones are plain integers. In byte order "t" comes first as a prefix of the others,
  // and "t_ns" precedes "targets" because an underscore sorts before a lower-case letter.
  EXPECT_EQ(robot_state_line(full_state()),
            R"({"jsonrpc":"2.0","method":"robot.state","params":{)"
            R"("chorale":{"beats":3.5,"joining":true,"listening":true,"part":"alto","voices":4},)"
            R"("currents_ma":[120.0,80.5],)"
            R"("frames":{"camera":{"pos":[0.1,0.0,0.3],"quat":[1.0,0.0,0.0,0.0]},)"
            R"("head_imu":{"pos":[0.0,0.0,0.2],"quat":[1.0,0.0,0.0,0.0]},)"
            R"("tof":{"pos":[0.1,0.0,0.25],"quat":[0.5,0.5,0.5,0.5]}},)"
            R"("head":[0.1,0.0,-0.2,0.0],)"
            R"("imu":{"gyro":[0.01,-0.02,0.0],"quat":[1.0,0.0,0.0,0.0]},)"
            R"("joints":[0.5,-0.25],)"
            R"("loop":{"hz":50.0,"missed":3},)"
            R"("move":{"applied":[0.1,0.0,0.5],"limited_by":["joint_range","deadman"],)"
            R"("requested":[0.2,0.0,0.5]},)"
            R"("odom":{"position":[1.5,-0.5,0.0],"yaw":0.75},)"
            R"("policy":"walk",)"
            R"("safety":{"fallen":false,"gain":32,"gravity":[0.0,0.0,-1.0],"limp":true},)"
            R"("skeleton":[{"pos":[0.0,0.0,0.4],"quat":[1.0,0.0,0.0,0.0]}],)"
            R"("t":12.5,"t_ns":12500000000,"targets":[0.5,-0.3],)"
            R"("theremin":{"hand_range_m":0.2,"held":true,"mouth":0.4,"note_hz":440.0,)"
            R"("sensor":"vl53l5cx","zones":6},)"
            R"("velocities":[0.0,1e-7]}})"
            "\n");
}

// Builds the text of an array of n zeros as the writer prints them: zeros(2) gives [0.0,0.0] and
// zeros(0) gives []. The comma goes before each element but the first.
std::string zeros(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += i ? ",0.0" : "0.0";
  return out + "]";
}

// A body without velocities, currents, IMU, features or kinematics: those keys
// are missing, no null stands in for them; gain alone is written as null.
TEST(RobotStateWrite, BareBodyLeavesOutWhatItLacks) {
  RobotState s;
  s.policy = "homing";
  s.joints.assign(15, 0.0);
  s.targets.assign(15, 0.0);
  // An empty limited_by is left out of move, whereas odom, gravity and t_ns are written even when
  // they are zero.
  EXPECT_EQ(json::to_string(s.write()),
            R"({"head":[0.0,0.0,0.0,0.0],"joints":)" + zeros(15) +
                R"(,"loop":{"hz":0.0,"missed":0},)"
                R"("move":{"applied":[0.0,0.0,0.0],"requested":[0.0,0.0,0.0]},)"
                R"("odom":{"position":[0.0,0.0,0.0],"yaw":0.0},"policy":"homing",)"
                R"("safety":{"fallen":false,"gain":null,"gravity":[0.0,0.0,0.0],"limp":false},)"
                R"("t":0.0,"t_ns":0,"targets":)" +
                zeros(15) + "}");
}

TEST(RobotStateWrite, FeatureBlocksWithoutTheirOptionalMembers) {
  struct Case {
    const char* what;
    RobotState state;
    const char* key;
    const char* expected;
  };
  // Applies a change to a default state and returns it, so that each table row can build its state
  // in place.
  auto with = [](auto change) {
    RobotState s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"chorale listening without a part", with([](RobotState& s) {
         // With no part, joining false and no beats, only listening and the voice count remain.
         // False is dropped for joining but kept for listening.
         s.chorale = ChoraleState{true, std::nullopt, false, {}, 3};
       }),
       "chorale", R"({"listening":true,"voices":3})"},
      {"chorale not listening", with([](RobotState& s) { s.chorale = ChoraleState{}; }), "chorale",
       R"({"listening":false,"voices":0})"},
      {"theremin silent, no hand, not held",
       with([](RobotState& s) { s.theremin = ThereminState{}; }), "theremin",
       R"({"mouth":0.0,"zones":0})"},
      {"frames without a head IMU site", with([](RobotState& s) { s.frames = FramesState{}; }),
       "frames",
       R"({"camera":{"pos":[0.0,0.0,0.0],"quat":[0.0,0.0,0.0,0.0]},)"
       R"("tof":{"pos":[0.0,0.0,0.0],"quat":[0.0,0.0,0.0,0.0]}})"},
      {"deadman zeroed the command", with([](RobotState& s) {
         s.move = {{0.3, 0, 0}, {0, 0, 0}, {"deadman"}};
       }),
       "move", R"({"applied":[0.0,0.0,0.0],"limited_by":["deadman"],"requested":[0.3,0.0,0.0]})"},
  };
  for (const Case& c : cases) {
    // The written value is held in a variable because member points into it and is used on the
    // lines below.
    const auto value = c.state.write();
    const auto* member = value.as_object().find(c.key);
    // Stops the test when the key is missing, since the next line dereferences the pointer.
    ASSERT_NE(member, nullptr) << c.what;
    EXPECT_EQ(json::to_string(*member), c.expected) << c.what;
  }
}

TEST(RobotStateWrite, NonFiniteFloatsBecomeNullInPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each changed field is one that full_state sets, so the optional blocks can be dereferenced. A
  // value that is present but not finite keeps its key and becomes null, unlike an absent one,
  // whose key is dropped; in targets the null also keeps the later joints at their positions.
  RobotState s = full_state();
  s.targets = {0.5, nan};
  s.odom.yaw = -inf;
  s.theremin->note_hz = inf;
  s.chorale->beats = nan;

  const std::string line = robot_state_line(s);
  EXPECT_NE(line.find(R"("targets":[0.5,null])"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("yaw":null)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("note_hz":null)"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("beats":null)"), std::string::npos) << line;

  // Apart from those four places the line is the full record's.
  std::string expected = robot_state_line(full_state());
  // Each pattern must occur in the full line, because replace throws std::out_of_range when find
  // returns npos. If full_state gets new numbers, these patterns have to follow.
  for (auto [from, to] : {std::pair{R"("targets":[0.5,-0.3])", R"("targets":[0.5,null])"},
                          {R"("yaw":0.75)", R"("yaw":null)"},
                          {R"("note_hz":440.0)", R"("note_hz":null)"},
                          {R"("beats":3.5)", R"("beats":null)"}}) {
    expected.replace(expected.find(from), std::string_view(from).size(), to);
  }
  EXPECT_EQ(line, expected);
}

// What subscribers read back is what was written, and writing it again gives
// the same text.
TEST(RobotStateWrite, LineReadsBackToTheSameText) {
  const std::string line = robot_state_line(full_state());
  // The newline ends the record, so it must be the last character and the only one; another inside
  // would split the record for a reader that works line by line.
  ASSERT_EQ(line.back(), '\n');
  ASSERT_EQ(line.find('\n'), line.size() - 1);
  auto request = Request::read(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(request) << request.error().text;
  // Without an id the request is a notification, to which JSON-RPC sends no reply.
  EXPECT_FALSE(request->id);
  EXPECT_EQ(request->method, "robot.state");
  ASSERT_TRUE(request->params);
  // Compares parsed values first, then the text, so a difference in formatting alone shows up only
  // in the second check.
  EXPECT_EQ(*request->params, full_state().write());
  EXPECT_EQ(request->write() + "\n", line);
}

TEST(RobotStateNames, LimitReasonsAndChoraleParts) {
  EXPECT_EQ(name(LimitReason::deadman), "deadman");
  EXPECT_EQ(name(LimitReason::joint_range), "joint_range");
  EXPECT_EQ(name(LimitReason::not_finite), "not_finite");
  // Parts are kept as int so that a failure prints a number; a std::uint8_t would be streamed as a
  // character. Only 0 to 3 have names, and 4 and 255 check the first value past the end and the
  // largest possible one.
  const std::pair<int, std::optional<std::string>> parts[] = {
      {0, "bass"},    {1, "tenor"},      {2, "alto"},
      {3, "soprano"}, {4, std::nullopt}, {255, std::nullopt}};
  for (const auto& [part, expected] : parts) {
    EXPECT_EQ(chorale_part_name(static_cast<std::uint8_t>(part)), expected) << part;
  }
}

}  // namespace
