#pragma once
// The bodies of the raw telemetry stream's frames: the metadata record
// (kind 1, compact JSON text describing the stream), the channel record
// (kind 2: one control cycle, or a service mode's status) and the health
// record (kind 4, the slower health view). Each builder returns the finished
// frame or one error text; no partial frame leaves a builder.
//
// Failures: the raw codec's ("string too long", "array too long") and
// framing's "raw record exceeds bounded wire size".
//
// Pure functions over the values given; any thread.
#include <string>

#include "gaitd/seam/native_bus_report.hpp"
#include "gaitd/seam/snapshot.hpp"
#include "gaitd/telemetry/capabilities.hpp"
#include "gaitd/telemetry/model_info.hpp"
#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"
#include "kinematics/model.hpp"
#include "rpc/health_result.hpp"
#include "rpc/robot_state.hpp"
#include "zorl/error.hpp"

namespace gaitd::raw_stream {

inline constexpr const char* RAW_SCHEMA = "z17.raw.v1";
inline constexpr const char* KINEMATICS_SCHEMA = "z17.kinematics.v1";

// The body model's bodies, joint names, head joints and head-site chains, and
// the two fixed sensor-frame quaternions; built once by the stream.
json::Value kinematics_description(const kinematics::Model& model);

struct MetadataSources {
  const RobotSnapshot* snapshot = nullptr;   // none yet
  const json::Value* calibration = nullptr;  // no report published
  const Capabilities& capabilities;
  const telemetry::ModelInfo& model;
  const json::Value& kinematics;
};

// {"calibration", "capabilities", "channels": {"bus", "state"},
// "kinematics", "model", "schema"} as compact JSON.
zorl::Result<std::string> metadata_record(const MetadataSources& sources);

// One control cycle: "state" when the snapshot has a robot state, "bus" (the
// control status) when it has a bus status; possibly neither.
zorl::Result<std::string> channel_record(const RobotSnapshot& snapshot);

// A service mode's status as the single member "bus": the commissioning
// service's report in raw form when there is one, else the bus status value.
zorl::Result<std::string> service_record(const commissioning::NativeBusReport* report,
                                         const json::Value* status);

// "health", "system", "capabilities" and, when published, "calibration".
zorl::Result<std::string> health_record(const rpc::HealthResult& health, const json::Value& system,
                                        const Capabilities& capabilities,
                                        const json::Value* calibration);

// The members a client decodes, exposed for their tests.
void write_state(raw_codec::ObjectWriter& record, const rpc::RobotState& state);
void write_health(raw_codec::ObjectWriter& record, const rpc::HealthResult& health);
void write_native_bus_report(raw_codec::ObjectWriter& record,
                             const commissioning::NativeBusReport& report);

}  // namespace gaitd::raw_stream
