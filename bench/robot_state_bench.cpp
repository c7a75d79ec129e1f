// One full robot state notification line, as each subscriber gets it every
// tick: ours from the record through the generic value, against nlohmann-json
// building and dumping the same content from the same record.
#include <rpc/robot_state.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fixed, irregular float so that the shortest form needs many digits.
double sample(int series, int index) {
  return (series * 15 + index) * 0.0137 - 1.1 + index * 1e-9;
}

rpc::RobotState full_state() {
  rpc::RobotState s;
  s.t = 8123.456789;
  s.move = {{0.25, -0.05, 0.3}, {0.2, -0.05, 0.3}, {rpc::LimitReason::joint_range}};
  s.head = {0.1, -0.2, 0.05, 0.0};
  s.policy = "walk";
  s.safety = {false, false, {0.012, -0.031, -0.9994}, 32};
  s.loop = {49.98, 3};
  for (int j = 0; j < 15; ++j) {
    s.joints.push_back(sample(0, j));
    s.targets.push_back(sample(1, j));
    s.velocities.push_back(sample(2, j));
    s.currents_ma.push_back(120.0 + j * 3.5);
  }
  s.odom = {{1.2345, -0.5678, 0.0}, 0.7853981};
  s.theremin = rpc::ThereminState{0.2134, 440.25, 0.4, 6, true, "vl53l5cx 8x8"};
  s.chorale = rpc::ChoraleState{true, "alto", false, 12.5, 4};
  s.t_ns = 8'123'456'789'012;
  s.imu = rpc::ImuState{{0.0011, -0.0203, 0.00051}, {0.9990482, 0.0123, -0.0412, 0.0021}};
  const rpc::PoseState pose{{0.031, -0.002, 0.412}, {0.9990482, 0.0123, -0.0412, 0.0021}};
  s.frames = rpc::FramesState{pose, pose, pose};
  s.skeleton.assign(12, pose);
  return s;
}

nlohmann::json floats(const auto& values) {
  auto out = nlohmann::json::array();
  for (double v : values) out.push_back(v);
  return out;
}

nlohmann::json pose_json(const rpc::PoseState& p) {
  return {{"pos", floats(p.pos)}, {"quat", floats(p.quat)}};
}

// The same presence rules as RobotState::write, in nlohmann's sorted objects.
nlohmann::json reference_params(const rpc::RobotState& s) {
  nlohmann::json out;
  out["t"] = s.t;
  auto& move = out["move"];
  move["requested"] = floats(s.move.requested);
  move["applied"] = floats(s.move.applied);
  if (!s.move.limited_by.empty()) {
    auto& names = move["limited_by"] = nlohmann::json::array();
    for (auto r : s.move.limited_by) names.push_back(std::string(rpc::name(r)));
  }
  out["head"] = floats(s.head);
  out["policy"] = s.policy;
  out["safety"] = {{"fallen", s.safety.fallen},
                   {"limp", s.safety.limp},
                   {"gravity", floats(s.safety.gravity)},
                   {"gain", s.safety.gain ? nlohmann::json(*s.safety.gain) : nlohmann::json()}};
  out["loop"] = {{"hz", s.loop.hz}, {"missed", s.loop.missed}};
  out["joints"] = floats(s.joints);
  out["targets"] = floats(s.targets);
  if (!s.velocities.empty()) out["velocities"] = floats(s.velocities);
  if (!s.currents_ma.empty()) out["currents_ma"] = floats(s.currents_ma);
  out["odom"] = {{"position", floats(s.odom.position)}, {"yaw", s.odom.yaw}};
  if (s.theremin) {
    auto& t = out["theremin"];
    if (s.theremin->hand_range_m) t["hand_range_m"] = *s.theremin->hand_range_m;
    if (s.theremin->note_hz) t["note_hz"] = *s.theremin->note_hz;
    t["mouth"] = s.theremin->mouth;
    t["zones"] = s.theremin->zones;
    if (s.theremin->held) t["held"] = true;
    if (s.theremin->sensor) t["sensor"] = *s.theremin->sensor;
  }
  if (s.chorale) {
    auto& c = out["chorale"];
    c["listening"] = s.chorale->listening;
    if (s.chorale->part) c["part"] = *s.chorale->part;
    if (s.chorale->joining) c["joining"] = true;
    if (s.chorale->beats) c["beats"] = *s.chorale->beats;
    c["voices"] = s.chorale->voices;
  }
  out["t_ns"] = s.t_ns;
  if (s.imu) out["imu"] = {{"gyro", floats(s.imu->gyro)}, {"quat", floats(s.imu->quat)}};
  if (s.frames) {
    auto& f = out["frames"];
    f["camera"] = pose_json(s.frames->camera);
    f["tof"] = pose_json(s.frames->tof);
    if (s.frames->head_imu) f["head_imu"] = pose_json(*s.frames->head_imu);
  }
  if (!s.skeleton.empty()) {
    auto& poses = out["skeleton"] = nlohmann::json::array();
    for (const auto& p : s.skeleton) poses.push_back(pose_json(p));
  }
  return out;
}

std::string reference_line(const rpc::RobotState& s) {
  nlohmann::ordered_json notification;
  notification["jsonrpc"] = "2.0";
  notification["method"] = "robot.state";
  notification["params"] = reference_params(s);
  std::string line = notification.dump();
  line.push_back('\n');
  return line;
}

// Both sides must write the same content, or the comparison means nothing.
void require_same_content() {
  const auto state = full_state();
  if (nlohmann::json::parse(rpc::robot_state_line(state)) !=
      nlohmann::json::parse(reference_line(state))) {
    std::fprintf(stderr, "robot_state_bench: the two lines differ\n");
    std::abort();
  }
}

void state_line_ours(benchmark::State& st) {
  require_same_content();
  const auto state = full_state();
  for (auto _ : st) {
    std::string line = rpc::robot_state_line(state);
    benchmark::DoNotOptimize(line);
  }
}

void state_line_reference(benchmark::State& st) {
  const auto state = full_state();
  for (auto _ : st) {
    std::string line = reference_line(state);
    benchmark::DoNotOptimize(line);
  }
}

}  // namespace

BENCHMARK(state_line_ours)->Name("robot_state_line/ours");
BENCHMARK(state_line_reference)->Name("robot_state_line/reference");
