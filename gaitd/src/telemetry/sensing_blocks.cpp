/*
 * Writes the sensing parts of a robot state into raw records. Each function opens one named member
 * on the object it is given and fills it in a callback, so the order of calls sets the order on
 * the wire. The functions take blocks that are present; write_state() tests the optional ones
 * before it calls them.
 */
#include "gaitd/telemetry/sensing_blocks.hpp"

namespace gaitd::telemetry {

using raw_codec::ObjectWriter;

void write_imu(ObjectWriter& record, const rpc::ImuState& imu) {
  record.member("imu").object([&](ObjectWriter& o) {
    o.member("gyro").vec3(imu.gyro);
    o.member("quat").quat(imu.quat);
  });
}

void write_safety(ObjectWriter& record, const rpc::SafetyState& safety) {
  record.member("safety").object([&](ObjectWriter& o) {
    o.member("fall").boolean(safety.fallen);
    o.member("limp").boolean(safety.limp);
    o.member("gravity").vec3(safety.gravity);
    // gain keeps its key even without a value, unlike the optional fields of theremin and chorale
    // below.
    o.member("gain").optional_unsigned(safety.gain);
  });
}

void write_loop(ObjectWriter& record, const rpc::LoopState& loop) {
  record.member("loop").object([&](ObjectWriter& o) {
    o.member("hz").f64(loop.hz);
    o.member("missed").unsigned_int(loop.missed);
  });
}

void write_odom(ObjectWriter& record, const rpc::OdomState& odom) {
  record.member("odom").object([&](ObjectWriter& o) {
    o.member("position").vec3(odom.position);
    o.member("yaw").f64(odom.yaw);
  });
}

void write_theremin(ObjectWriter& record, const rpc::ThereminState& theremin) {
  record.member("theremin").object([&](ObjectWriter& o) {
    // The test comes before member(), since a key that is written needs a value after it.
    if (theremin.hand_range_m) o.member("hand_range_m").f64(*theremin.hand_range_m);
    if (theremin.note_hz) o.member("note_hz").f64(*theremin.note_hz);
    o.member("mouth").f64(theremin.mouth);
    o.member("zones").unsigned_int(theremin.zones);
    // Sent only when true; a missing key means false.
    if (theremin.held) o.member("held").boolean(true);
    if (theremin.sensor) o.member("sensor").text(*theremin.sensor);
  });
}

void write_chorale(ObjectWriter& record, const rpc::ChoraleState& chorale) {
  record.member("chorale").object([&](ObjectWriter& o) {
    o.member("listening").boolean(chorale.listening);
    if (chorale.part) o.member("part").text(*chorale.part);
    // As with held, false is shown by the missing key.
    if (chorale.joining) o.member("joining").boolean(true);
    if (chorale.beats) o.member("beats").f64(*chorale.beats);
    o.member("voices").unsigned_int(chorale.voices);
  });
}

void write_frames(ObjectWriter& record, const rpc::FramesState& frames) {
  record.member("frames").object([&](ObjectWriter& o) {
    o.member("camera").pose(frames.camera.pos, frames.camera.quat);
    o.member("tof").pose(frames.tof.pos, frames.tof.quat);
    // camera and tof are written every time; only head_imu may be missing.
    if (frames.head_imu) o.member("head_imu").pose(frames.head_imu->pos, frames.head_imu->quat);
  });
}

}  // namespace gaitd::telemetry
