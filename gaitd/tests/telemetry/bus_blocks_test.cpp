// The native bus's blocks of the raw record and of the bus's JSON status.
#include "gaitd/telemetry/bus_blocks.hpp"

#include <json/writer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_status_fixture.hpp"
#include "raw_record.hpp"

namespace gaitd::telemetry {
namespace {

using raw_codec::ObjectWriter;
using raw_codec::RawTag;
using Keys = std::vector<std::string>;

// Row equality below compares whole vectors, so this list fixes the order of the raw members as
// well as their names. A member added to or moved within the row writer has to be changed here
// too, and in the count of 19 that the JSON half checks.
const Keys kJointRow = {"name",          "calibrated",        "id",
                        "position_raw",  "position_wire_raw", "position_signed_raw",
                        "speed_raw",     "load_raw",          "current_raw",
                        "volts",         "temperature_c",     "position_rad",
                        "velocity_rad_s", "current_ma",       "feedback_fresh",
                        "sample_age_ms", "missing_total",     "consecutive_missing",
                        "read_recovery"};

// The fixture gives 15 readings and 14 calibration entries, so a writer that walked the readings
// alone would run past the calibration. Pairing the two by index has to end at 14 rows, in both
// the raw and the JSON form.
TEST(BusBlocks, JointRowsStopAtTheShorterTableAndKeepNineteenMembers) {
  const auto snapshot = test::native_bus_snapshot();
  const auto& bus = *snapshot.loop.native_bus;
  const auto record = test::raw_record(
      [&](ObjectWriter& o) { write_joint_rows(o, bus.joints, bus.metadata->joints); });
  const auto& rows = std::get<::testing::RawValue::Array>(record.find("joints")->data);
  // An assertion rather than an expectation, because rows 2 and 3 are indexed afterwards.
  ASSERT_EQ(rows.size(), 14u);
  for (const auto& row : rows) EXPECT_EQ(row.keys(), kJointRow);
  // Name and flag from the calibration, the rest from the reading.
  EXPECT_EQ(std::get<std::string>(rows[3].find("name")->data), "joint3");
  // The fixture clears the calibrated flag for index 3 alone.
  EXPECT_EQ(rows[3].find("calibrated")->tag(), RawTag::false_value);
  // The reading here is 2048 - 3 = 2045. It is positive and still carries the signed tag, so the
  // tag follows the field's type and not the sign of the value.
  EXPECT_EQ(rows[3].find("position_raw")->tag(), RawTag::signed_integer);
  // Index 2 had its angle reset in the fixture, and no velocity is set there for it. Both members
  // stay in the row as null, which is why the key list above also holds for this row.
  EXPECT_EQ(rows[2].find("position_rad")->tag(), RawTag::null);
  EXPECT_EQ(rows[2].find("velocity_rad_s")->tag(), RawTag::null);

  json::Object native;
  insert_joint_rows(native, bus.joints, bus.metadata->joints);
  const auto& json_rows = native.find("joints")->as_array();
  ASSERT_EQ(json_rows.size(), 14u);
  // The row with missing values has the full 19 members in JSON too; an unset value must not
  // shorten it.
  EXPECT_EQ(json_rows[2].as_object().size(), 19u);
  EXPECT_TRUE(json_rows[2].as_object().find("position_rad")->is_null());
  EXPECT_EQ(json_rows[3].as_object().find("name")->as_string(), "joint3");
}

// The same map comes out in two orders. The raw writer follows the map's numeric keys, giving 2
// and then 10, while the JSON object sorts its keys as text, where "10" comes before "2" because
// '1' is less than '2'.
TEST(BusBlocks, PerIdMapsAscendByIdRawAndByTextInJson) {
  const std::map<std::uint8_t, std::uint64_t> counts{{10, 4}, {2, 1}};
  const auto record = test::raw_record([&](ObjectWriter& o) { o.member("errors_by_id").id_counts(counts); });
  EXPECT_EQ(record.find("errors_by_id")->keys(), (Keys{"2", "10"}));
  EXPECT_EQ(json::to_string(id_counts_json(counts)), R"({"10":4,"2":1})");
}

// A reader can rely on a block's key being there even when the block has no value. An empty
// optional becomes null, but an empty list stays an array of length zero, so "nothing missing" and
// "no data" remain distinct.
TEST(BusBlocks, AbsentBlocksAreNullAndEmptyListsStayLists) {
  // Only the session is set, which leaves the optional failure and late-read entries empty for the
  // null checks below.
  feetech::TelemetryRecord counters;
  counters.session = "1-2";
  const auto record = test::raw_record([&](ObjectWriter& o) {
    write_last_sample(o, std::nullopt);
    write_motion(o, std::nullopt);
    // This writes a `last_failure` at the top level of the record. The read counters have a member
    // of the same name inside `telemetry`, and the two are checked separately.
    write_cycle_failure(o, std::nullopt);
    write_read_counters(o, counters);
    // The second argument becomes the member's key, which is why the trace is looked up as "sync"
    // below.
    write_read_trace(o, "sync", feetech::SyncReadTrace{});
    o.member("imu_status").optional_unsigned(std::optional<std::uint8_t>());
    o.member("imu_status_5").optional_unsigned(std::optional<std::uint8_t>(5));
  });
  for (const char* key : {"last_sample", "motion", "last_failure"}) {
    EXPECT_EQ(record.find(key)->tag(), RawTag::null) << key;
  }
  const auto& telemetry = *record.find("telemetry");
  EXPECT_EQ(telemetry.keys(),
            (Keys{"session", "total_reads", "failed_reads", "complete_but_late",
                  "accepted_complete_but_late", "last_complete_but_late", "missing_by_id",
                  "last_missing_read_by_id", "last_error", "last_failure"}));
  EXPECT_EQ(telemetry.find("last_complete_but_late")->tag(), RawTag::null);
  EXPECT_EQ(telemetry.find("last_failure")->tag(), RawTag::null);
  const auto& missing = *record.find("sync")->find("missing_ids");
  // The tag is checked first because an empty list written as null is the mistake this test is
  // after.
  EXPECT_EQ(missing.tag(), RawTag::array);
  EXPECT_TRUE(std::get<::testing::RawValue::Array>(missing.data).empty());
  // A default trace still writes its full set of eleven members.
  EXPECT_EQ(record.find("sync")->keys().size(), 11u);
  EXPECT_EQ(record.find("imu_status")->tag(), RawTag::null);
  EXPECT_EQ(*record.find("imu_status_5"), (::testing::RawValue{std::uint64_t{5}}));

  json::Object native;
  // The JSON form has to agree with the raw one: the absent failure is a null member of
  // `telemetry` and not a missing key.
  insert_read_counters(native, counters);
  EXPECT_TRUE(native.find("telemetry")->as_object().find("last_failure")->is_null());
}

// The counterpart of the test above: with values present, each optional block must be an object
// with a fixed member order. The key comparisons are ordered, so swapping two writes in a block
// fails here even though the data would be the same.
TEST(BusBlocks, PresentBlocksKeepTheirMemberOrder) {
  // The servo has just an id and a joint name and the IMU part is default, which shows below that
  // unset fields do not drop members.
  const commissioning::BusSample sample{.cycle = 3, .at_us = 9, .servos = {{.id = 20, .joint = "left_hip_yaw"}}, .imu = {}};
  feetech::TelemetryRecord counters;
  // No elapsed time is given here, yet `elapsed_us` is expected among the keys further down.
  counters.last_failure = feetech::TelemetryFailure{.read = 4, .error = "timeout", .missing_ids = {20}};
  counters.last_complete_but_late = feetech::CompleteButLate{.read = 2, .elapsed_us = 9000, .accepted = true};
  const auto communication =
      feetech_read_only::new_device_communication(feetech_read_only::LOOP_SYNC_READ_IDS);
  const auto record = test::raw_record([&](ObjectWriter& o) {
    write_last_sample(o, sample);
    write_motion(o, commissioning::ActiveMotion{.id = 20, .target_raw = 2048, .action = "move", .completed_ids = {}});
    write_cycle_failure(o, commissioning::CycleFailure{.cycle = 5, .error = "no answer", .missing_ids = {}});
    write_read_counters(o, counters);
    write_device_communication(o, communication);
  });
  const auto& last = *record.find("last_sample");
  EXPECT_EQ(last.keys(), (Keys{"cycle", "at_us", "servos", "imu"}));
  // One servo with two fields filled in still yields twelve members.
  EXPECT_EQ(std::get<::testing::RawValue::Array>(last.find("servos")->data)[0].keys().size(), 12u);
  // A default IMU sample is written as an object of eight members, unlike an absent optional
  // block, which would be null.
  EXPECT_EQ(last.find("imu")->keys(),
            (Keys{"id", "sequence", "ready", "valid", "gravity", "gyro_rad_s", "quaternion_wxyz",
                  "mount_verified"}));
  EXPECT_EQ(record.find("motion")->keys(), (Keys{"id", "target_raw", "action", "completed_ids"}));
  // The cycle failure is keyed by control cycle and has three members. The failure inside
  // `telemetry` is keyed by read and has `elapsed_us` as a fourth, so the two shapes cannot be
  // swapped.
  EXPECT_EQ(record.find("last_failure")->keys(), (Keys{"cycle", "error", "missing_ids"}));
  const auto& telemetry = *record.find("telemetry");
  EXPECT_EQ(telemetry.find("last_failure")->keys(), (Keys{"read", "error", "missing_ids", "elapsed_us"}));
  EXPECT_EQ(telemetry.find("last_complete_but_late")->keys(), (Keys{"read", "elapsed_us", "accepted"}));
  const auto& device = *record.find("device_communication");
  EXPECT_EQ(device.keys(),
            (Keys{"classification", "session", "total_reads", "unsent_reads", "complete_but_late",
                  "incomplete_timeout_reads", "missing_reads", "by_id", "last_trace"}));
  // The per-device entries exist from the start, before any read is counted, for the ids handed to
  // `new_device_communication`.
  EXPECT_EQ(device.find("by_id")->keys().front(), "10");
  EXPECT_EQ(device.find("by_id")->find("200")->keys(),
            (Keys{"missing", "timeout", "consecutive_missing", "consecutive_timeout",
                  "last_missing_read", "last_timeout_read"}));
  // A device that has missed nothing has no last missing read, which is null and not read number
  // 0.
  EXPECT_EQ(device.find("by_id")->find("200")->find("last_missing_read")->tag(), RawTag::null);
}

// These rows come from the bus metadata and not from the readings, and their JSON keys are in text
// order, whatever the order of the struct fields.
TEST(BusBlocks, MetadataRowsAsJson) {
  const auto snapshot = test::native_bus_snapshot();
  const auto& bus = *snapshot.loop.native_bus;
  json::Object profile;
  insert_registers_before_arm(profile, *bus.zo1910.registers_before_arm);
  // The fixture leaves the acceleration, goal current and goal speed of this entry unset; they
  // appear as 0 and are not left out.
  EXPECT_EQ(json::to_string(profile),
            R"({"registers_before_arm":[{"acceleration_raw":0,"eeprom_pdi":[32,0,0],)"
            R"("goal_current_raw":0,"goal_speed_raw":0,"id":10,"mode":0,"name":"joint0",)"
            R"("temporary_pdi":[16,0,0]}]})");
  json::Object native;
  // Calibration rows go under the same key, `joints`, as the full rows of the first test, but have
  // three members instead of 19. The control status test shows which of the two survives when both
  // are merged.
  insert_calibration_joints(native, bus.metadata->joints);
  EXPECT_EQ(native.find("joints")->as_array().size(), 14u);
  EXPECT_EQ(json::to_string(native.find("joints")->as_array()[0]),
            R"({"calibrated":true,"id":10,"name":"joint0"})");
}

}  // namespace
}  // namespace gaitd::telemetry
