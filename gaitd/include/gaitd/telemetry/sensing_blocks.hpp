#pragma once
// The raw record's blocks of sensed state and voice activity, written from
// the control loop's published robot state: each writer writes its fixed key,
// counts one member in the record and writes the block. Optional members of a
// block are left out (not counted) when absent, except "gain" of "safety",
// which is null; the record itself leaves out a block the state lacks.
//
// Pure writers over the given values; any thread.
#include "gaitd/telemetry/raw_codec.hpp"
#include "rpc/robot_state.hpp"

namespace gaitd::telemetry {

// "imu": "gyro", "quat".
void write_imu(raw_codec::ObjectWriter& record, const rpc::ImuState& imu);
// "safety": "fall", "limp", "gravity", "gain".
void write_safety(raw_codec::ObjectWriter& record, const rpc::SafetyState& safety);
// "loop": "hz", "missed".
void write_loop(raw_codec::ObjectWriter& record, const rpc::LoopState& loop);
// "odom": "position", "yaw".
void write_odom(raw_codec::ObjectWriter& record, const rpc::OdomState& odom);
// "theremin": ["hand_range_m"], ["note_hz"], "mouth", "zones", ["held"], ["sensor"].
void write_theremin(raw_codec::ObjectWriter& record, const rpc::ThereminState& theremin);
// "chorale": "listening", ["part"], ["joining"], ["beats"], "voices".
void write_chorale(raw_codec::ObjectWriter& record, const rpc::ChoraleState& chorale);
// "frames": "camera", "tof", ["head_imu"].
void write_frames(raw_codec::ObjectWriter& record, const rpc::FramesState& frames);

}  // namespace gaitd::telemetry
