// The raw codec against MessagePack on one full control-cycle record of the
// servo body: the state (every optional block present, 21 body poses) and the
// bus member with its 15 joint rows, read trace and counters.
//
//   raw_record_typed: our typed writers from the record against a
//     MessagePack packer writing the same members from the same record;
//   raw_record_tree: the record as a JSON tree, our generic encoder against
//     MessagePack packing that same tree;
//   raw_record_decode: our reader (the test peer's) back to a tree against
//     MessagePack's unpacking of its own bytes.
//
// Each figure carries the encoded size and p50, p99 and max of one iteration.
#include <gaitd/telemetry/raw_codec.hpp>
#include <testing/raw_decoder.hpp>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

namespace raw_codec = gaitd::raw_codec;
using raw_codec::ObjectWriter;
using raw_codec::Quat;
using raw_codec::Vec3;

// Stays active in every build type, unlike assert, so a codec failure can't pass as a fast run. It
// needs no benchmark state, which lets the initialiser of kTree call it before main; a failure
// there prints the message to stderr and aborts before any benchmark starts.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "raw_codec_bench: %s\n", what);
    std::abort();
  }
}

// Position and rotation kept as the codec's own vector types, so the typed writer can take them as
// they are, while the MessagePack side views the same values as spans of doubles.
struct Pose {
  Vec3 pos;
  Quat quat;
};

// One servo's row in the bus member. make_cycle fills it by position in a braced list, so the
// order of the fields here is part of the contract: swapping two fields of compatible types would
// still compile and quietly mix up their values.
struct JointRow {
  std::string name;
  bool calibrated;
  std::uint8_t id;
  std::int32_t position_raw;
  std::uint16_t position_wire_raw;
  std::int32_t position_signed_raw, speed_raw, load_raw, current_raw;
  double volts;
  std::uint8_t temperature_c;
  // An empty optional is written as a null under its key and the key stays, so a row has 19
  // members whatever is absent.
  std::optional<double> position_rad, velocity_rad_s, current_ma;
  bool feedback_fresh;
  std::uint64_t sample_age_ms, missing_total;
  std::uint32_t consecutive_missing;
  std::string read_recovery;
};

// The single source for both encoders: write_state and write_bus read it on our side, pack_typed
// on the MessagePack side. A field added here has to be filled in make_cycle and written by both
// sides, or the two would no longer encode the same record.
struct Cycle {
  double t;
  Vec3 requested, applied;
  // When empty, the whole member is left out by both encoders, unlike gain, which is written as
  // null when absent.
  std::vector<std::string> limited_by;
  Quat head;
  std::string policy;
  bool fall, limp;
  Vec3 gravity;
  std::optional<std::uint16_t> gain;
  double hz;
  std::uint64_t missed;
  std::vector<double> joints, targets, velocities, currents_ma;
  Vec3 odom_position;
  double yaw;
  std::uint64_t t_ns;
  Vec3 gyro;
  Quat imu_quat;
  Pose camera, tof, head_imu;
  std::vector<Pose> skeleton;
  std::vector<JointRow> rows;
  std::vector<std::uint8_t> missing_ids;
  std::uint64_t bad_checksums, discarded, elapsed_us, rx_bytes;
  bool deadline_exceeded, complete_but_late, request_sent, partial_received;
  // An ordered map, so both encoders walk the ids in the same ascending order.
  std::map<std::uint8_t, std::uint64_t> missing_by_id;
};

// Runs parallel to kIds: one index picks both the name and the id of a row, so both arrays need 15
// entries in the same order. Index 8, for example, is right_knee with id 33.
const char* const kJoints[] = {"left_hip_yaw", "left_hip_roll", "left_hip_pitch", "left_knee",
                               "left_ankle",   "right_hip_yaw", "right_hip_roll", "right_hip_pitch",
                               "right_knee",   "right_ankle",   "neck_pitch",     "head_pitch",
                               "head_yaw",     "head_roll",     "mouth"};
const std::uint8_t kIds[] = {20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 10, 11, 12, 13, 14};

// Irregular values, so that nothing is a shortcut.
double sample(int series, int i) {
  // Series are 15 apart, so for i from 0 to 14 each series has its own run of sine arguments:
  // sample(2, 3) is sin(33) * 1.37 + 3e-9. Poses go up to i = 23 and run into the next series:
  // sample(7, 15) and sample(8, 0) both use sin(120), and only the tiny i term keeps them
  // different.
  return std::sin(series * 15 + i) * 1.37 + i * 1e-9;
}
// Uses series 7 to 9 for the position and 10 for one rotation component. The quaternion isn't
// scaled to unit length; it is only data to encode here, and nothing in this benchmark rotates by
// it.
Pose pose_of(int i) {
  return {{sample(7, i), sample(8, i), sample(9, i)}, {0.99, sample(10, i), 0.01, -0.02}};
}

Cycle make_cycle() {
  // Default initialisation leaves the plain numbers and flags without a value, so each one must be
  // assigned below before the record is returned.
  Cycle c;
  c.t = 1734.38;
  c.requested = {0.25, -0.05, 0.3};
  c.applied = {0.2, -0.05, 0.3};
  // Not empty, so that the optional member is present and the "move" map has three members instead
  // of two.
  c.limited_by = {"deadman_ramp"};
  c.head = {0.999, 0.01, -0.04, 0.002};
  c.policy = "walk";
  c.fall = c.limp = false;
  c.gravity = {0.01, -0.02, -0.9998};
  c.gain = 32;
  c.hz = 49.97;
  c.missed = 3;
  for (int i = 0; i < 15; ++i) {
    c.joints.push_back(sample(0, i));
    c.targets.push_back(sample(1, i));
    c.velocities.push_back(sample(2, i));
    c.currents_ma.push_back(sample(3, i) * 100);
  }
  c.odom_position = {1.25, -0.5, 0.0};
  c.yaw = 0.785;
  // The same moment as c.t, in nanoseconds: 1734.38 s * 1e9.
  c.t_ns = 1734380000000;
  c.gyro = {0.001, -0.02, 0.0005};
  c.imu_quat = {0.998, 0.01, 0.05, 0.0};
  c.camera = pose_of(0);
  c.tof = pose_of(1);
  c.head_imu = pose_of(2);
  // Indices 0 to 2 went to the three frames above, so the skeleton takes 3 to 23 and repeats none
  // of their poses.
  for (int i = 0; i < 21; ++i) c.skeleton.push_back(pose_of(3 + i));
  for (int i = 0; i < 15; ++i) {
    // The values follow the declaration order of JointRow. The casts are needed because a braced
    // list refuses to narrow a computed int; both fit, as the largest position is 2048 + 13 * 14 =
    // 2230 and the largest temperature 31 + 14 = 45. Speed and current take negative values, so
    // the signed encodings are exercised too.
    c.rows.push_back({kJoints[i], true, kIds[i], 2048 + 13 * i,
                      static_cast<std::uint16_t>(2048 + 13 * i), 2048 + 13 * i, -4 * i, 12 * i,
                      -30 + i, 7.4, static_cast<std::uint8_t>(31 + i), sample(4, i), sample(5, i),
                      sample(6, i) * 100, true, 4, 17, 0, "fresh"});
  }
  c.missing_ids = {33};
  c.bad_checksums = 2;
  c.discarded = 11;
  c.elapsed_us = 3120;
  c.rx_bytes = 352;
  c.deadline_exceeded = false;
  c.complete_but_late = false;
  c.request_sent = true;
  c.partial_received = false;
  // Id 33 belongs to one of the rows, while 200 is in none of them: the counts are keyed by id and
  // not tied to the joint list.
  c.missing_by_id = {{33, 5}, {200, 1}};
  return c;
}

// Built once before main and constant from then on, so building it costs no benchmark any time. It
// must stay above kTree, whose initialiser reads it: within one source file such objects are
// initialised in order of definition.
const Cycle kCycle = make_cycle();

// --- ours: typed member writers ---

void write_pose(ObjectWriter& o, const char* key, const Pose& p) {
  o.member(key).pose(p.pos, p.quat);
}

// Members are written in the same order and under the same conditions as the "state" part of
// pack_typed. No counts are given here: each nested object is filled by a callback that gets its
// own writer, so a member can be added without adjusting a number, though pack_typed must then
// follow.
void write_state(ObjectWriter& s, const Cycle& c) {
  s.member("t").f64(c.t);
  s.member("move").object([&](ObjectWriter& m) {
    m.member("requested").vec3(c.requested);
    m.member("applied").vec3(c.applied);
    if (!c.limited_by.empty()) m.member("limited_by").text_list(c.limited_by);
  });
  s.member("head").quat(c.head);
  s.member("policy").text(c.policy);
  s.member("safety").object([&](ObjectWriter& f) {
    f.member("fall").boolean(c.fall);
    f.member("limp").boolean(c.limp);
    f.member("gravity").vec3(c.gravity);
    f.member("gain").optional_unsigned(c.gain);
  });
  s.member("loop").object([&](ObjectWriter& l) {
    l.member("hz").f64(c.hz);
    l.member("missed").unsigned_int(c.missed);
  });
  s.member("joints").f64_list(c.joints);
  s.member("targets").f64_list(c.targets);
  s.member("velocities").f64_list(c.velocities);
  s.member("currents_ma").f64_list(c.currents_ma);
  s.member("odom").object([&](ObjectWriter& o) {
    o.member("position").vec3(c.odom_position);
    o.member("yaw").f64(c.yaw);
  });
  s.member("t_ns").unsigned_int(c.t_ns);
  s.member("imu").object([&](ObjectWriter& i) {
    i.member("gyro").vec3(c.gyro);
    i.member("quat").quat(c.imu_quat);
  });
  s.member("frames").object([&](ObjectWriter& f) {
    write_pose(f, "camera", c.camera);
    write_pose(f, "tof", c.tof);
    write_pose(f, "head_imu", c.head_imu);
  });
  s.member("skeleton").array([&](raw_codec::ArrayWriter& a) {
    for (const Pose& p : c.skeleton) a.element().pose(p.pos, p.quat);
  });
}

// The 19 members match those in the row loop of pack_typed. Each call names the number type
// explicitly, signed, unsigned or floating, where the MessagePack side mostly lets pack choose by
// the C++ type.
void write_row(ObjectWriter& r, const JointRow& j) {
  r.member("name").text(j.name);
  r.member("calibrated").boolean(j.calibrated);
  r.member("id").unsigned_int(j.id);
  r.member("position_raw").signed_int(j.position_raw);
  r.member("position_wire_raw").unsigned_int(j.position_wire_raw);
  r.member("position_signed_raw").signed_int(j.position_signed_raw);
  r.member("speed_raw").signed_int(j.speed_raw);
  r.member("load_raw").signed_int(j.load_raw);
  r.member("current_raw").signed_int(j.current_raw);
  r.member("volts").f64(j.volts);
  r.member("temperature_c").unsigned_int(j.temperature_c);
  r.member("position_rad").optional_f64(j.position_rad);
  r.member("velocity_rad_s").optional_f64(j.velocity_rad_s);
  r.member("current_ma").optional_f64(j.current_ma);
  r.member("feedback_fresh").boolean(j.feedback_fresh);
  r.member("sample_age_ms").unsigned_int(j.sample_age_ms);
  r.member("missing_total").unsigned_int(j.missing_total);
  r.member("consecutive_missing").unsigned_int(j.consecutive_missing);
  r.member("read_recovery").text(j.read_recovery);
}

void write_bus(ObjectWriter& b, const Cycle& c) {
  b.member("joints").array([&](raw_codec::ArrayWriter& a) {
    for (const JointRow& j : c.rows) a.element().object([&](ObjectWriter& r) { write_row(r, j); });
  });
  b.member("sync").object([&](ObjectWriter& s) {
    // This constant and the next are repeated in pack_typed and have to be changed in both places.
    s.member("address").unsigned_int(std::uint8_t{56});
    s.member("length").unsigned_int(std::uint8_t{15});
    s.member("missing_ids").byte_list(c.missing_ids);
    s.member("bad_checksums").unsigned_int(c.bad_checksums);
    s.member("discarded").unsigned_int(c.discarded);
    s.member("elapsed_us").unsigned_int(c.elapsed_us);
    s.member("rx_bytes").unsigned_int(c.rx_bytes);
    s.member("deadline_exceeded").boolean(c.deadline_exceeded);
    s.member("complete_but_late").boolean(c.complete_but_late);
    s.member("request_sent").boolean(c.request_sent);
    s.member("partial_received").boolean(c.partial_received);
  });
  b.member("missing_by_id").id_counts(c.missing_by_id);
}

// Starts from an empty string on every call, so the growth of the buffer is part of the measured
// cost, just as the reference starts from a new sbuffer. The result is checked each time, and a
// failed write ends the program.
std::string typed_record(const Cycle& c) {
  std::string out;
  require(raw_codec::write_object(
              out,
              [&](ObjectWriter& o) {
                o.member("state").object([&](ObjectWriter& s) { write_state(s, c); });
                o.member("bus").object([&](ObjectWriter& b) { write_bus(b, c); });
              })
              .has_value(),
          "typed record not written");
  return out;
}

// --- reference: MessagePack, counts known up front as its format needs ---

using Packer = msgpack::packer<msgpack::sbuffer>;

// Writes the length header and then the bytes, so the text needs no terminating zero. Returning
// the packer is what allows a value to be chained straight after a key.
Packer& pack_text(Packer& p, std::string_view text) {
  const auto size = static_cast<std::uint32_t>(text.size());
  return p.pack_str(size).pack_str_body(text.data(), size);
}
// The key of a member; the packer then takes its value.
Packer& key(Packer& p, std::string_view name) {
  return pack_text(p, name);
}
// Takes any contiguous run of doubles, so Vec3, Quat and the joint lists share one path. In a call
// such as pack_floats(key(p, "head"), c.head) the key is an argument and is therefore written
// before the array.
void pack_floats(Packer& p, std::span<const double> v) {
  p.pack_array(static_cast<std::uint32_t>(v.size()));
  for (double x : v) p.pack_double(x);
}
void pack_pose(Packer& p, const Pose& pose) {
  p.pack_map(2);
  pack_floats(key(p, "pos"), pose.pos);
  pack_floats(key(p, "quat"), pose.quat);
}
// Always writes exactly one value. Skipping an absent one would leave its key without a value, and
// the reader would take the next key for it, since the map's count was fixed beforehand.
template <class T>
void pack_optional(Packer& p, const std::optional<T>& v) {
  if (v) {
    p.pack(*v);
  } else {
    p.pack_nil();
  }
}

// Every pack_map and pack_array count must equal the number of entries that follow, because
// MessagePack has no end mark: a wrong count shifts the meaning of all later bytes. "state" has 15
// members, "bus" 3, each row 19 and "sync" 11. Adding or removing a member means changing its
// count here and the matching typed writer.
void pack_typed(Packer& p, const Cycle& c) {
  p.pack_map(2);
  key(p, "state").pack_map(15);
  key(p, "t").pack_double(c.t);
  // The count has to use the same test as the write of "limited_by" below: two members when the
  // list is empty, three otherwise.
  key(p, "move").pack_map(c.limited_by.empty() ? 2 : 3);
  pack_floats(key(p, "requested"), c.requested);
  pack_floats(key(p, "applied"), c.applied);
  if (!c.limited_by.empty()) key(p, "limited_by").pack(c.limited_by);
  pack_floats(key(p, "head"), c.head);
  key(p, "policy").pack(c.policy);
  key(p, "safety").pack_map(4);
  key(p, "fall").pack(c.fall);
  key(p, "limp").pack(c.limp);
  pack_floats(key(p, "gravity"), c.gravity);
  pack_optional(key(p, "gain"), c.gain);
  key(p, "loop").pack_map(2);
  key(p, "hz").pack_double(c.hz);
  key(p, "missed").pack(c.missed);
  pack_floats(key(p, "joints"), c.joints);
  pack_floats(key(p, "targets"), c.targets);
  pack_floats(key(p, "velocities"), c.velocities);
  pack_floats(key(p, "currents_ma"), c.currents_ma);
  key(p, "odom").pack_map(2);
  pack_floats(key(p, "position"), c.odom_position);
  key(p, "yaw").pack_double(c.yaw);
  key(p, "t_ns").pack(c.t_ns);
  key(p, "imu").pack_map(2);
  pack_floats(key(p, "gyro"), c.gyro);
  pack_floats(key(p, "quat"), c.imu_quat);
  key(p, "frames").pack_map(3);
  pack_pose(key(p, "camera"), c.camera);
  pack_pose(key(p, "tof"), c.tof);
  pack_pose(key(p, "head_imu"), c.head_imu);
  key(p, "skeleton").pack_array(static_cast<std::uint32_t>(c.skeleton.size()));
  for (const Pose& pose : c.skeleton) pack_pose(p, pose);

  key(p, "bus").pack_map(3);
  key(p, "joints").pack_array(static_cast<std::uint32_t>(c.rows.size()));
  for (const JointRow& j : c.rows) {
    p.pack_map(19);
    key(p, "name").pack(j.name);
    key(p, "calibrated").pack(j.calibrated);
    key(p, "id").pack(j.id);
    key(p, "position_raw").pack(j.position_raw);
    key(p, "position_wire_raw").pack(j.position_wire_raw);
    key(p, "position_signed_raw").pack(j.position_signed_raw);
    key(p, "speed_raw").pack(j.speed_raw);
    key(p, "load_raw").pack(j.load_raw);
    key(p, "current_raw").pack(j.current_raw);
    key(p, "volts").pack_double(j.volts);
    key(p, "temperature_c").pack(j.temperature_c);
    pack_optional(key(p, "position_rad"), j.position_rad);
    pack_optional(key(p, "velocity_rad_s"), j.velocity_rad_s);
    pack_optional(key(p, "current_ma"), j.current_ma);
    key(p, "feedback_fresh").pack(j.feedback_fresh);
    key(p, "sample_age_ms").pack(j.sample_age_ms);
    key(p, "missing_total").pack(j.missing_total);
    key(p, "consecutive_missing").pack(j.consecutive_missing);
    key(p, "read_recovery").pack(j.read_recovery);
  }
  key(p, "sync").pack_map(11);
  key(p, "address").pack(std::uint8_t{56});
  key(p, "length").pack(std::uint8_t{15});
  key(p, "missing_ids").pack_array(static_cast<std::uint32_t>(c.missing_ids.size()));
  for (std::uint8_t id : c.missing_ids) p.pack(id);
  key(p, "bad_checksums").pack(c.bad_checksums);
  key(p, "discarded").pack(c.discarded);
  key(p, "elapsed_us").pack(c.elapsed_us);
  key(p, "rx_bytes").pack(c.rx_bytes);
  key(p, "deadline_exceeded").pack(c.deadline_exceeded);
  key(p, "complete_but_late").pack(c.complete_but_late);
  key(p, "request_sent").pack(c.request_sent);
  key(p, "partial_received").pack(c.partial_received);
  key(p, "missing_by_id").pack_map(static_cast<std::uint32_t>(c.missing_by_id.size()));
  for (const auto& [id, count] : c.missing_by_id) {
    // The ids become text keys: to_string takes the uint8_t as an int, so 33 gives "33" and not
    // the character with that code.
    key(p, std::to_string(id)).pack(count);
  }
}

// Goes depth first: a container writes its size, then its children through the same function, and
// scalars end the recursion. A tree {"loop": {"hz": 49.97, "missed": 3}} gives a map of 1, the
// text "loop", a map of 2, then each key followed by its value. Every kind returns from its own
// case, so a kind added to json::Value needs a case here.
void pack_tree(Packer& p, const json::Value& v) {
  using Kind = json::Value::Kind;
  switch (v.kind()) {
    case Kind::null:
      p.pack_nil();
      return;
    case Kind::boolean:
      p.pack(v.as_bool());
      return;
    case Kind::unsigned_integer:
      p.pack(v.as_unsigned());
      return;
    case Kind::signed_integer:
      p.pack(v.as_signed());
      return;
    case Kind::floating:
      p.pack_double(v.as_float());
      return;
    case Kind::string:
      pack_text(p, v.as_string());
      return;
    case Kind::array:
      p.pack_array(static_cast<std::uint32_t>(v.as_array().size()));
      for (const json::Value& e : v.as_array()) pack_tree(p, e);
      return;
    case Kind::object:
      p.pack_map(static_cast<std::uint32_t>(v.as_object().size()));
      for (const auto& [name, member] : v.as_object()) {
        pack_tree(pack_text(p, name), member);
      }
      return;
  }
}

// The same record as a JSON tree: what the typed bytes read back as.
json::Value cycle_tree() {
  // Deriving the tree from the typed bytes keeps the two benchmarks on the same record without a
  // second hand-written copy. It also makes the tree depend on our writer and reader both working,
  // hence the check.
  auto decoded = testing::decode_value(typed_record(kCycle));
  require(decoded.has_value(), "typed record does not decode");
  return testing::to_json(*decoded);
}

// Shared by both tree benchmarks, so the decoding and conversion stay outside their timings.
const json::Value kTree = cycle_tree();

// Times each iteration, for p50, p99 and max beside the mean.
class IterationTimes {
 public:
  using Clock = std::chrono::steady_clock;
  // The whole reservation happens before the timed loop, so that storing a sample never has to
  // reallocate in the middle of a run.
  explicit IterationTimes(benchmark::State& state) : state_(state) { times_.reserve(1 << 20); }
  void add(Clock::time_point start) {
    // Once the reserved space is full, further samples are dropped instead of growing the vector.
    // In runs of more than about a million iterations the percentiles and the maximum therefore
    // describe the earlier iterations only.
    if (times_.size() < times_.capacity()) times_.push_back(Clock::now() - start);
  }
  // Publishes the counters when the object goes out of scope, so the benchmark state must outlive
  // it. With no samples it sets none, which also keeps back() and the indexing off an empty
  // vector.
  ~IterationTimes() {
    if (times_.empty()) return;
    std::sort(times_.begin(), times_.end());
    auto ns = [](Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); };
    state_.counters["p50_ns"] = ns(times_[times_.size() / 2]);
    // Integer arithmetic keeps the index below the size: 1000 samples give index 990, and a single
    // sample gives 0.
    state_.counters["p99_ns"] = ns(times_[times_.size() * 99 / 100]);
    state_.counters["max_ns"] = ns(times_.back());
  }

 private:
  benchmark::State& state_;
  std::vector<Clock::duration> times_;
};

// `step` encodes or decodes one record and gives the size of its bytes.
template <class Step>
void measure(benchmark::State& state, Step step) {
  std::size_t bytes = 0;
  {
    // The inner scope ends the object's life right after the loop, so the sorting runs when the
    // benchmark's own timing has already stopped.
    IterationTimes times(state);
    for (auto _ : state) {
      const auto start = IterationTimes::Clock::now();
      // Whatever the step creates is also destroyed before it returns, so freeing buffers and
      // decoded values counts towards the time on both sides. The size is that of the last
      // iteration, and it is the same for all since the input never changes.
      bytes = step();
      times.add(start);
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void raw_record_typed_ours(benchmark::State& state) {
  measure(state, [] {
    std::string out = typed_record(kCycle);
    benchmark::DoNotOptimize(out.data());
    return out.size();
  });
}

void raw_record_typed_reference(benchmark::State& state) {
  measure(state, [] {
    msgpack::sbuffer out;
    Packer packer(out);
    pack_typed(packer, kCycle);
    benchmark::DoNotOptimize(out.data());
    return out.size();
  });
}

void raw_record_tree_ours(benchmark::State& state) {
  measure(state, [] {
    std::string out;
    require(raw_codec::encode_value(out, kTree).has_value(), "tree not encoded");
    benchmark::DoNotOptimize(out.data());
    return out.size();
  });
}

void raw_record_tree_reference(benchmark::State& state) {
  measure(state, [] {
    msgpack::sbuffer out;
    Packer packer(out);
    pack_tree(packer, kTree);
    benchmark::DoNotOptimize(out.data());
    return out.size();
  });
}

void raw_record_decode_ours(benchmark::State& state) {
  // Encoded once, outside the timed step, so only reading is measured. The step captures the bytes
  // by reference and returns their length, the size of the input.
  const std::string bytes = typed_record(kCycle);
  measure(state, [&] {
    auto value = testing::decode_value(bytes);
    require(value.has_value(), "record does not decode");
    benchmark::DoNotOptimize(value);
    return bytes.size();
  });
}

void raw_record_decode_reference(benchmark::State& state) {
  msgpack::sbuffer packed;
  Packer packer(packed);
  // The reference reads its own packed form of the same record, so each decoder works on the
  // format it is made for and the "bytes" figures of the pair differ accordingly.
  pack_typed(packer, kCycle);
  measure(state, [&] {
    msgpack::object_handle value = msgpack::unpack(packed.data(), packed.size());
    benchmark::DoNotOptimize(value.get());
    return packed.size();
  });
}

}  // namespace

// Each pair shares the name before the slash, with "ours" and "reference" after it, as in the
// other benchmarks; a new pair should keep that form.
BENCHMARK(raw_record_typed_ours)->Name("raw_record_typed/ours");
BENCHMARK(raw_record_typed_reference)->Name("raw_record_typed/reference");
BENCHMARK(raw_record_tree_ours)->Name("raw_record_tree/ours");
BENCHMARK(raw_record_tree_reference)->Name("raw_record_tree/reference");
BENCHMARK(raw_record_decode_ours)->Name("raw_record_decode/ours");
BENCHMARK(raw_record_decode_reference)->Name("raw_record_decode/reference");
