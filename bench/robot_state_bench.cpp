// One full robot state notification line, as each subscriber gets it every
// tick: ours from the record through the generic value, against nlohmann-json
// building and dumping the same content from the same record.
#include <rpc/robot_state.hpp>

#include "robot_state_sample.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Times building one complete state line in two ways from the same sample record. The reference
// path copies the record field by field into a JSON tree, wraps that as a notification and dumps
// it to text, while the other path makes a single library call. Before its loop, the first
// benchmark parses both lines and compares them, and the process aborts if they differ, so no
// figures come from unequal work.
nlohmann::json floats(const auto& values) {
  // Starting from an explicit array makes an empty range come out as [], where a default json
  // value would be null.
  auto out = nlohmann::json::array();
  for (double v : values) out.push_back(v);
  return out;
}

nlohmann::json pose_json(const rpc::PoseState& p) {
  // A braced list whose elements are all pairs led by a string becomes an object, so this yields
  // {"pos": [...], "quat": [...]}.
  return {{"pos", floats(p.pos)}, {"quat", floats(p.quat)}};
}

// The same presence rules as RobotState::write, in nlohmann's sorted objects.
nlohmann::json reference_params(const rpc::RobotState& s) {
  nlohmann::json out;
  out["t"] = s.t;
  // The reference stays valid while later keys are added, because nlohmann::json keeps its objects
  // in a std::map.
  auto& move = out["move"];
  move["requested"] = floats(s.move.requested);
  move["applied"] = floats(s.move.applied);
  if (!s.move.limited_by.empty()) {
    // The inner assignment returns the element stored in `move`, so the pushes below fill the tree
    // itself and not a temporary.
    auto& names = move["limited_by"] = nlohmann::json::array();
    for (const auto& r : s.move.limited_by) names.push_back(r);
  }
  out["head"] = floats(s.head);
  out["policy"] = s.policy;
  // An unset gain keeps its key with the value null, unlike the optional members further down,
  // whose keys are left out. Both arms of the conditional are spelled as json because they need
  // one common type.
  out["safety"] = {{"fallen", s.safety.fallen},
                   {"limp", s.safety.limp},
                   {"gravity", floats(s.safety.gravity)},
                   {"gain", s.safety.gain ? nlohmann::json(*s.safety.gain) : nlohmann::json()}};
  out["loop"] = {{"hz", s.loop.hz}, {"missed", s.loop.missed}};
  out["joints"] = floats(s.joints);
  out["targets"] = floats(s.targets);
  // Empty velocities and currents lose their keys, whereas empty joints or targets are still
  // written as [].
  if (!s.velocities.empty()) out["velocities"] = floats(s.velocities);
  if (!s.currents_ma.empty()) out["currents_ma"] = floats(s.currents_ma);
  out["odom"] = {{"position", floats(s.odom.position)}, {"yaw", s.odom.yaw}};
  if (s.theremin) {
    auto& t = out["theremin"];
    if (s.theremin->hand_range_m) t["hand_range_m"] = *s.theremin->hand_range_m;
    if (s.theremin->note_hz) t["note_hz"] = *s.theremin->note_hz;
    t["mouth"] = s.theremin->mouth;
    t["zones"] = s.theremin->zones;
    // False leaves no key at all; `joining` follows the same rule, but `mouth` and `listening` are
    // always written.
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
  // The ordered variant keeps jsonrpc, method, params in insertion order; the params inside were
  // already sorted by key.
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
  const auto state = bench::full_state();
  // Comparing parsed values ignores key order and number spelling, so 0 and 0.0 count as equal,
  // while a missing key or a null in its place does not.
  if (nlohmann::json::parse(rpc::robot_state_line(state)) !=
      nlohmann::json::parse(reference_line(state))) {
    std::fprintf(stderr, "robot_state_bench: the two lines differ\n");
    std::abort();
  }
}

void state_line_ours(benchmark::State& st) {
  // Stays outside the timed loop, since the library may call this function several times while it
  // settles the iteration count.
  require_same_content();
  const auto state = bench::full_state();
  for (auto _ : st) {
    std::string line = rpc::robot_state_line(state);
    benchmark::DoNotOptimize(line);
  }
}

void state_line_reference(benchmark::State& st) {
  const auto state = bench::full_state();
  for (auto _ : st) {
    std::string line = reference_line(state);
    benchmark::DoNotOptimize(line);
  }
}

}  // namespace

BENCHMARK(state_line_ours)->Name("robot_state_line/ours");
BENCHMARK(state_line_reference)->Name("robot_state_line/reference");
