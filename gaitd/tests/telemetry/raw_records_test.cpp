// The bodies of the raw stream's metadata, channel and health frames, read
// back as a client reads them.
#include "gaitd/telemetry/raw_records.hpp"

#include <json/reader.hpp>
#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_status_fixture.hpp"
#include "gaitd/telemetry/raw_frame.hpp"
#include "raw_record.hpp"

namespace gaitd::raw_stream {
namespace {

using raw_codec::RawTag;
using Keys = std::vector<std::string>;

// The one frame of `frame`: its kind and its body.
::testing::FrameSlice slice(const std::string& frame) {
  auto cut = ::testing::next_frame(frame);
  // Two failures are told apart: the outer result holds an error, while an empty inner optional
  // means the frame is incomplete.
  EXPECT_TRUE(cut && *cut) << (cut ? "partial" : cut.error().text);
  // Rules out stray bytes after the frame.
  EXPECT_EQ((*cut)->size, frame.size());
  return **cut;
}

::testing::RawValue body(const zorl::Result<std::string>& frame, RecordKind kind) {
  EXPECT_TRUE(frame.has_value()) << frame.error().text;
  const auto cut = slice(*frame);
  // The kind is checked before decoding, because metadata bodies are JSON text and would not
  // decode as a raw value.
  EXPECT_EQ(cut.kind, static_cast<std::uint8_t>(kind));
  auto value = ::testing::decode_value(cut.body);
  EXPECT_TRUE(value.has_value()) << value.error().text;
  return *value;
}

// Members of a JSON text in the order the text has them.
Keys text_keys(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value());
  Keys keys;
  for (const auto& [key, value] : parsed->as_object()) keys.push_back(key);
  return keys;
}

// Fills 15 joints and targets but leaves velocities, currents and the IMU unset; the channel test
// below relies on those gaps.
rpc::RobotState fake_state() {
  rpc::RobotState state;
  state.policy = "hold";
  state.joints.assign(15, 0.0);
  state.targets.assign(15, 0.0);
  return state;
}

TEST(RawRecords, MetadataOfAFakeBody) {
  const auto model = telemetry::model_info();
  // The kinematics come from the embedded model, so the checks below hold against real bodies and
  // sites.
  const auto kinematics = kinematics_description(*kinematics::embedded_model());
  RobotSnapshot snapshot;
  const auto caps = capabilities(nullptr, nullptr);
  // The null pointer is the calibration. It is published as JSON null, so the key is present even
  // without one.
  const auto frame = metadata_record({&snapshot, nullptr, caps, model, kinematics});
  ASSERT_TRUE(frame.has_value()) << frame.error().text;
  const auto cut = slice(*frame);
  EXPECT_EQ(cut.kind, 1);
  // The body is read as JSON text, and its keys stand in alphabetical order, unlike the typed
  // records below.
  EXPECT_EQ(text_keys(cut.body),
            (Keys{"calibration", "capabilities", "channels", "kinematics", "model", "schema"}));
  const auto parsed = *json::parse(cut.body);
  const auto& o = parsed.as_object();
  EXPECT_TRUE(o.find("calibration")->is_null());
  // A snapshot without a bus still gives both channels, as empty objects.
  EXPECT_EQ(json::to_string(*o.find("channels")), R"({"bus":{},"state":{}})");
  EXPECT_EQ(o.find("schema")->as_string(), "z17.raw.v1");
  EXPECT_EQ(json::to_string(*o.find("capabilities")),
            R"({"accepted":true,"unavailable":"no policy configured; holding the startup pose"})");

  const auto& k = o.find("kinematics")->as_object();
  EXPECT_EQ(k.find("schema")->as_string(), "z17.kinematics.v1");
  // This quaternion and the next share their first component and have the other three negated.
  // With w first, as in the codec, one is therefore the inverse rotation of the other.
  EXPECT_EQ(json::to_string(*k.find("sensor_in_cv2")), "[0.5,0.5,-0.5,0.5]");
  EXPECT_EQ(json::to_string(*k.find("site_to_cv2")), "[0.5,-0.5,0.5,-0.5]");
  EXPECT_EQ(json::to_string(*k.find("head_joints")),
            R"(["neck_pitch","head_pitch","head_yaw","head_roll"])");
  const auto& bodies = k.find("bodies")->as_array();
  ASSERT_FALSE(bodies.empty());
  // The first body is the root of the tree, so it has no parent.
  EXPECT_TRUE(bodies[0].as_object().find("parent")->is_null());
  EXPECT_EQ(text_keys(json::to_string(bodies[0])), (Keys{"joint", "name", "parent", "rest"}));
  EXPECT_TRUE(k.find("sites")->as_object().contains("head_camera"));
}

TEST(RawRecords, MetadataOfTheNativeBusDescribesIt) {
  const auto model = telemetry::model_info();
  // An empty object is enough, as this test looks at the bus and calibration parts only.
  const json::Value kinematics = json::Object{};
  const auto snapshot = test::native_bus_snapshot();
  const json::Value calibration = json::Object{{"complete", false}};
  const auto caps = capabilities(nullptr, nullptr);
  const auto frame = metadata_record({&snapshot, &calibration, caps, model, kinematics});
  const auto parsed = *json::parse(slice(*frame).body);
  const auto& bus = parsed.as_object().find("channels")->as_object().find("bus")->as_object();
  EXPECT_EQ(bus.find("build")->as_string(), "1fa8438-feetech-ft6-control.43");
  // A calibration that is given goes through unchanged.
  EXPECT_EQ(json::to_string(*parsed.as_object().find("calibration")), R"({"complete":false})");
}

TEST(RawRecords, ChannelRecordLeavesOutWhatTheCycleLacks) {
  RobotSnapshot snapshot;
  auto state = fake_state();
  snapshot.state = std::make_shared<const rpc::RobotState>(state);
  const auto plain = body(channel_record(snapshot), RecordKind::channel);
  // Without a bus status the key is left out altogether, not set to null.
  EXPECT_EQ(plain.keys(), (Keys{"state"}));
  // Keys come in the order they are written, not alphabetically. Velocities, currents and the IMU
  // are missing because the state has none.
  EXPECT_EQ(plain.find("state")->keys(),
            (Keys{"t", "move", "head", "policy", "safety", "loop", "joints", "targets", "odom", "t_ns"}));
  EXPECT_EQ(plain.find("state")->find("move")->keys(), (Keys{"requested", "applied"}));

  state.velocities.assign(15, 0.5);
  state.currents_ma.assign(15, 10.0);
  // Recording a reason is what makes the "limited_by" list appear under "move".
  state.move.limit_by(rpc::LimitReason::deadman);
  // A default value will do: its presence decides about the key.
  state.imu = rpc::ImuState{};
  // The snapshot points to a const copy made earlier, so changes to the local state show up only
  // after a new copy is stored.
  snapshot.state = std::make_shared<const rpc::RobotState>(state);
  const auto full = body(channel_record(snapshot), RecordKind::channel);
  // The optional lists take their place between "targets" and "odom", and the IMU comes last.
  EXPECT_EQ(full.find("state")->keys(),
            (Keys{"t", "move", "head", "policy", "safety", "loop", "joints", "targets", "velocities",
                  "currents_ma", "odom", "t_ns", "imu"}));
  EXPECT_EQ(std::get<std::string>(std::get<::testing::RawValue::Array>(
                                       full.find("state")->find("move")->find("limited_by")->data)[0]
                                       .data),
            "deadman");

  // Neither a state nor a bus status: an empty object is still a record.
  EXPECT_TRUE(body(channel_record(RobotSnapshot{}), RecordKind::channel).keys().empty());

  // Takes over the full state beside its own bus status, to show that "state" precedes "bus".
  auto native = test::native_bus_snapshot();
  native.state = snapshot.state;
  EXPECT_EQ(body(channel_record(native), RecordKind::channel).keys(), (Keys{"state", "bus"}));
}

TEST(RawRecords, ServiceRecordCarriesTheReportElseTheStatus) {
  commissioning::NativeBusReport report;
  // IDs 10 and 2 tell the two possible orders apart: by number "2" comes first, by text "10"
  // would.
  report.errors_by_id = {{10, 1}, {2, 3}};
  const json::Value status = json::Object{{"phase", "waiting_for_bus"}, {"mode", "read_only"}};
  // Both sources are passed and the report wins; its long key list could not come from the
  // two-member status.
  const auto with_report = body(service_record(&report, &status), RecordKind::channel);
  ASSERT_EQ(with_report.keys(), (Keys{"bus"}));
  EXPECT_EQ(with_report.find("bus")->keys(),
            (Keys{"build", "port", "mode", "phase", "session", "target_hz", "achieved_hz",
                  "total_cycles", "total_success", "total_communication_failures", "errors_by_id",
                  "device_communication", "last_cycle_error", "last_failure", "last_sample",
                  "calibrated", "imu_mount_verified", "torque_state", "torque_off_pending",
                  "power_pending", "motion", "policy_motion_enabled", "updated_at_us"}));
  EXPECT_EQ(with_report.find("bus")->find("errors_by_id")->keys(), (Keys{"2", "10"}));

  const auto with_status = body(service_record(nullptr, &status), RecordKind::channel);
  // The status was built with "phase" first, but as a JSON tree it is written in key order.
  EXPECT_EQ(with_status.find("bus")->keys(), (Keys{"mode", "phase"}));
}

TEST(RawRecords, HealthRecordKeepsTheImuInsideBus) {
  rpc::HealthResult health;
  health.healthy = true;
  health.battery = rpc::Battery{7.4, 50.0};
  health.control_loop = rpc::LoopHealth{};
  // Sets the target rate only, leaving the achieved rate without a value; its key must then be
  // present with null.
  health.control_loop->target_hz = 50.0;
  health.imu = rpc::ImuHealth{.ready = true};
  const json::Value system = json::Object{{"hostname", "robot"}};
  const auto caps = capabilities(nullptr, nullptr);
  // No calibration is passed, and here that removes the key, whereas metadata publishes null.
  const auto three = body(health_record(health, system, caps, nullptr), RecordKind::health);
  EXPECT_EQ(three.keys(), (Keys{"health", "system", "capabilities"}));
  const auto& h = *three.find("health");
  // A healthy result leaves out "degraded" and "reason". The IMU is set beside the battery in the
  // input but is written under "bus".
  EXPECT_EQ(h.keys(), (Keys{"healthy", "battery", "control_loop", "bus"}));
  EXPECT_EQ(h.find("control_loop")->find("achieved_hz")->tag(), RawTag::null);
  EXPECT_EQ(h.find("bus")->keys(), (Keys{"consecutive_errors", "startup_failures", "imu"}));
  EXPECT_EQ(h.find("bus")->find("imu")->keys(),
            (Keys{"ready", "stale_blocks", "consecutive_stale_blocks"}));

  health.healthy = false;
  health.degraded = true;
  health.reason = "bus read failures";
  health.imu.reset();
  // Even an empty object counts as a calibration, because the pointer is not null.
  const json::Value calibration = json::Object{};
  const auto four = body(health_record(health, system, caps, &calibration), RecordKind::health);
  EXPECT_EQ(four.keys(), (Keys{"health", "system", "capabilities", "calibration"}));
  EXPECT_EQ(four.find("health")->keys(),
            (Keys{"healthy", "degraded", "reason", "battery", "control_loop", "bus"}));
  // An absent IMU keeps its key and becomes null, unlike the optional members of "health".
  EXPECT_EQ(four.find("health")->find("bus")->find("imu")->tag(), RawTag::null);
}

}  // namespace
}  // namespace gaitd::raw_stream
