#pragma once
// The servo-bus robot's control status and bus metadata, from the published
// snapshot of the control loop on the native bus.
//
// The control status is what the loop reports each cycle about its sample,
// its flags and scales and the bus driver's state: raw, as the member "bus"
// of each channel record, and as JSON inside the `robot.busStatus` reply. The
// bus metadata is the slowly changing description of the bus set-up (build,
// port, backend, calibration, servo profile, loaded and active models): JSON,
// in the stream's metadata record. The `robot.busStatus` reply in motion mode
// is the metadata with the control status merged into it.
//
// A snapshot of the fake or simulated body has no bus status; then none of
// these apply (the callers check `has_bus_status` first). Pure functions over
// the immutable snapshot; any thread. The JSON builders cannot fail; the raw
// writer fails only as the codec does.
#include "gaitd/seam/snapshot.hpp"
#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"

namespace gaitd::raw_stream {

inline constexpr const char* JOINT_RECOVERY = "per_joint_three_tick_coast_then_hold";
inline constexpr const char* STABILITY_REVISION = "r16-startup.2";
inline constexpr const char* MODEL_SOURCE = "deployment_contract_disk";

// The loop's control status and the bus driver's snapshot are both there.
bool has_bus_status(const RobotSnapshot& snapshot);

// The bus metadata (JSON object, members by name).
json::Value bus_metadata(const RobotSnapshot& snapshot);

// The `robot.busStatus` reply in motion mode: the bus metadata with the
// control status (and its "native") merged in.
json::Value control_status(const RobotSnapshot& snapshot);

// Appends the member "bus": the control status in raw form, its 27 members
// and the 18 of "native" in their fixed order.
void write_control_status(raw_codec::ObjectWriter& record, const RobotSnapshot& snapshot);

// Merges `source` into `target`: members of two objects recursively, any
// other pair by replacing the target with the source.
void merge_json(json::Value& target, json::Value source);

}  // namespace gaitd::raw_stream
