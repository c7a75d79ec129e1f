// The control status, the bus metadata and their merge into the
// `robot.busStatus` reply; the capabilities record.
#include "gaitd/telemetry/control_status.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_status_fixture.hpp"
#include "gaitd/telemetry/capabilities.hpp"
#include "raw_record.hpp"

namespace gaitd::raw_stream {
namespace {

using raw_codec::ObjectWriter;
using raw_codec::RawTag;
using Keys = std::vector<std::string>;

// Looks up a member and reports a missing key as a test failure naming that key, instead of
// dereferencing a null pointer. The fallback is static because the function returns a reference,
// which must outlive the call. A found member is likewise a reference into `v`, so `v` has to stay
// alive while the result is used.
const json::Value& at(const json::Value& v, std::string_view key) {
  const auto* found = v.as_object().find(key);
  EXPECT_NE(found, nullptr) << key;
  static const json::Value kNull;
  return found ? *found : kNull;
}

// The reply is put together from the slow-changing bus metadata and the control status, with the
// control status laid over the metadata. The checks below take members from both sides, including
// some nested in the same object.
TEST(ControlStatus, MergedBusStatusHoldsTheDescriptionAndTheDriverState) {
  const auto snapshot = test::native_bus_snapshot();
  const json::Value merged = control_status(snapshot);
  EXPECT_EQ(at(merged, "build").as_string(), "1fa8438-feetech-ft6-control.43");
  EXPECT_EQ(at(merged, "joint_recovery").as_string(), "per_joint_three_tick_coast_then_hold");
  EXPECT_EQ(at(merged, "stability_revision").as_string(), "r16-startup.2");
  EXPECT_EQ(at(merged, "mode").as_string(), "motion");
  EXPECT_EQ(at(merged, "phase").as_string(), "control");
  EXPECT_EQ(at(merged, "port").as_string(), "/dev/ttyS3");
  EXPECT_FALSE(at(merged, "torque_off_pending").as_bool());
  // Members without a value are present as null in the merged reply; `at` would fail on a missing
  // key.
  EXPECT_TRUE(at(merged, "active_model").is_null());
  EXPECT_TRUE(at(merged, "last_cycle_error").is_null());
  // Comes from the loop's sample word in the fixture.
  EXPECT_EQ(at(merged, "read_recovery").as_string(), "coasting");
  // The control status's cycle, 6, and not the snapshot's published cycle, 7.
  EXPECT_EQ(at(merged, "cycle").as_unsigned(), 6u);

  const auto& native = at(merged, "native");
  EXPECT_EQ(at(native, "backend").as_string(), "feetech_ft6");
  EXPECT_FALSE(at(native, "torque_enabled").as_bool());
  EXPECT_TRUE(at(native, "torque_state_confirmed").is_null());
  // The control status's joint rows replace the calibration list.
  const auto& joints = at(native, "joints").as_array();
  ASSERT_EQ(joints.size(), 14u);
  // Nineteen members mark a full reading row; a calibration row has three. Arrays are replaced as
  // a whole by the merge, so the two lists are neither joined nor mixed row by row.
  EXPECT_EQ(joints[0].as_object().size(), 19u);
  const auto& zo1910 = at(native, "zo1910");
  // `zo1910` is an object on both sides and so is merged by member. The two gain flags come from
  // the control status, while the profile, the model source and the skills come from the metadata
  // and survive next to them.
  EXPECT_TRUE(at(zo1910, "temporary_gains_applied").as_bool());
  EXPECT_FALSE(at(zo1910, "restore_pending").as_bool());
  EXPECT_EQ(at(zo1910, "profile").as_string(), "zo1910-selftrained");
  EXPECT_EQ(at(zo1910, "model_source").as_string(), "deployment_contract_disk");
  // The fixture turns on getup alone, and a skill that is off is listed as false and not left out.
  EXPECT_EQ(json::to_string(at(zo1910, "skills")), R"({"getup":true,"pick":false})");
  EXPECT_EQ(json::to_string(at(native, "stale_joint_ids")), "[12]");
}

// The gain flags change while the robot runs, so they belong to the control status. Were the
// metadata to carry them too, one fact would have two sources.
TEST(ControlStatus, BusMetadataLeavesTheGainFlagsToTheControlStatus) {
  const json::Value metadata = bus_metadata(test::native_bus_snapshot());
  EXPECT_EQ(metadata.as_object().size(), 10u);
  const auto& native = at(metadata, "native");
  EXPECT_EQ(native.as_object().size(), 10u);
  const auto& zo1910 = at(native, "zo1910");
  EXPECT_FALSE(zo1910.as_object().contains("temporary_gains_applied"));
  EXPECT_FALSE(zo1910.as_object().contains("restore_pending"));
  // Before the merge the list still holds the calibration rows. Index 3 has id 10 + 3 = 13 and is
  // the uncalibrated joint.
  EXPECT_EQ(json::to_string(at(native, "joints").as_array()[3]),
            R"({"calibrated":false,"id":13,"name":"joint3"})");
  // Compared exactly and without a tolerance, so computing the factor in a different order of
  // operations could fail here by a last-place rounding.
  EXPECT_EQ(at(native, "velocity_rad_s_per_count").as_float(), 0.07669903939428206);
}

// Pins the member order of the raw `bus` object and of its nested `native` and `zo1910` objects.
// The raw form holds the control status by itself: members such as `backend` and `profile`, seen
// in the merged reply, are absent here.
TEST(ControlStatus, RawFormKeepsItsOrder) {
  const auto snapshot = test::native_bus_snapshot();
  const auto record = test::raw_record([&](ObjectWriter& o) { write_control_status(o, snapshot); });
  const auto& bus = *record.find("bus");
  EXPECT_EQ(bus.keys(),
            (Keys{"device_communication", "startup_pose_ready", "last_cycle_error", "cycle",
                  "fresh_sample", "all_joints_fresh", "partial_sample", "read_recovery", "homed",
                  "home_start_guard", "last_enable_refusal", "policy_enabled", "home_recovery",
                  "walk_action_scale", "walking_action_scale", "hold_action_scale", "head_lowpass",
                  "legs_lowpass", "action_scale", "voltage_scale_mult", "voltage_adapt",
                  "nominal_voltage", "active_action_scale", "active_target_filters", "scale_use",
                  "model_action_scales", "native"}));
  EXPECT_EQ(bus.find("last_cycle_error")->tag(), RawTag::null);
  EXPECT_EQ(bus.find("native")->keys(),
            (Keys{"torque_enabled", "torque_state_confirmed", "gain_mode", "sample_age_ms",
                  "imu_ready", "imu_sequence", "imu_age_ms", "imu_age_upper_bound_ms", "imu_status",
                  "command_clamps_total", "partial_samples_total", "all_joints_fresh",
                  "stale_joint_ids", "held_joint_ids", "joints", "sync", "telemetry", "zo1910"}));
  EXPECT_EQ(bus.find("native")->find("zo1910")->keys(),
            (Keys{"temporary_gains_applied", "restore_pending"}));
}

// A default snapshot has no native bus, and callers can ask this before they build a status.
TEST(ControlStatus, OnlyANativeLoopHasABusStatus) {
  RobotSnapshot fake;
  EXPECT_FALSE(has_bus_status(fake));
  EXPECT_TRUE(has_bus_status(test::native_bus_snapshot()));
}

// The rule behind the merged status: where both sides are objects the merge goes down into them,
// and in any other pairing the source takes the target's place.
TEST(MergeJson, ObjectsMergeByMemberAndAnythingElseIsReplaced) {
  struct Case {
    json::Value target;
    json::Value source;
    const char* merged;
  };
  // In the first case `n` is an object on both sides, so x stays 1, y changes from an array to 2,
  // and z is added, while `a` is untouched. The second replaces a nested object with a number, the
  // third replaces the whole target with an array, and the fourth shows that an empty source
  // object removes nothing.
  const std::vector<Case> cases = {
      {json::Object{{"a", 1}, {"n", json::Object{{"x", 1}, {"y", json::Array{1}}}}},
       json::Object{{"n", json::Object{{"y", 2}, {"z", 3}}}}, R"({"a":1,"n":{"x":1,"y":2,"z":3}})"},
      {json::Object{{"a", json::Object{{"x", 1}}}}, json::Object{{"a", 5}}, R"({"a":5})"},
      {json::Object{{"a", 1}}, json::Array{1, 2}, "[1,2]"},
      {json::Object{{"a", 1}}, json::Object{}, R"({"a":1})"},
  };
  // Taken by value because the merge changes its target and the table is const.
  for (auto c : cases) {
    merge_json(c.target, c.source);
    EXPECT_EQ(json::to_string(c.target), c.merged);
  }
}

// Both inputs are pointers that may be null: no models configured, or no load error. The reason
// for holding the pose depends on the pair.
TEST(Capabilities, TellWhyTheRobotHoldsItsPose) {
  zorl_control::policy::ConfiguredModels walk_only;
  walk_only.walk = "walk.onnx";
  const std::string error = "bad model";
  struct Case {
    const zorl_control::policy::ConfiguredModels* models;
    const std::string* error;
    std::optional<std::string> unavailable;
  };
  // A load error wins over the presence or absence of models, as the last two rows show with the
  // same text for both. Only configured models without an error give no reason at all.
  const std::vector<Case> cases = {
      {nullptr, nullptr, "no policy configured; holding the startup pose"},
      {&walk_only, nullptr, std::nullopt},
      {&walk_only, &error, "policy would not load: bad model"},
      {nullptr, &error, "policy would not load: bad model"},
  };
  for (const auto& c : cases) EXPECT_EQ(capabilities(c.models, c.error).unavailable, c.unavailable);
  EXPECT_EQ(std::string("no policy configured; holding the startup pose").size(), 46u);
}

// The two forms treat absence differently. The raw record writes an empty stand, sitstand or
// ground_pick slot as null, while JSON omits it. The skills list is the exception in the raw form:
// it is left out when there are none, giving six members instead of seven.
TEST(Capabilities, RawFormCountsAbsentSlotsAndJsonLeavesThemOut) {
  zorl_control::policy::ConfiguredModels models;
  models.walk = "walk.onnx";
  // Taken before the skills are set, and expected to stay without them after `models` is changed
  // on the next line.
  const auto without_skills = capabilities(&models, nullptr);
  models.skills = {"getup"};
  const auto with_skills = capabilities(&models, nullptr);

  const auto record = test::raw_record([&](ObjectWriter& o) {
    write_capabilities(o, without_skills);
    // The writer always uses the key `capabilities`, so the second record goes inside an object of
    // its own; otherwise the lookup by key could not tell the two apart.
    o.member("second").object([&](ObjectWriter& s) { write_capabilities(s, with_skills); });
  });
  const auto& six = *record.find("capabilities");
  EXPECT_EQ(six.keys(), (Keys{"accepted", "walk", "stand", "unavailable", "sitstand", "ground_pick"}));
  EXPECT_EQ(six.find("stand")->tag(), RawTag::null);
  EXPECT_EQ(six.find("unavailable")->tag(), RawTag::null);
  EXPECT_EQ(record.find("second")->find("capabilities")->keys().size(), 7u);

  EXPECT_EQ(json::to_string(to_value(without_skills)), R"({"accepted":true,"walk":"walk.onnx"})");
  EXPECT_EQ(json::to_string(to_value(with_skills)),
            R"({"accepted":true,"skills":["getup"],"walk":"walk.onnx"})");
}

}  // namespace
}  // namespace gaitd::raw_stream
