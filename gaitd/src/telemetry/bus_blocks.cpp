/*
 * Writes bus telemetry blocks in two forms: the write functions stream them through raw_codec
 * writers, and the insert functions build the members of a json::Object. For most row and record
 * types one each_member overload lists the names and values, and bus_members hands that list to
 * the forms helpers, which keeps the two forms alike. Blocks spelled out by hand in both forms
 * have to be changed in pairs.
 */
#include "gaitd/telemetry/bus_blocks.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "member_forms.hpp"
#include "zorl/log.hpp"

namespace gaitd::telemetry {
namespace {

using forms::put_raw;
using forms::to_json;

// Inclusive limit for check_servo_ids: 15 ids pass and 16 abort.
constexpr std::size_t kMaxServoIds = 15;

// A joint row: the calibration's name and flag, the snapshot's reading.
struct JointRow {
  // Both members are references, so a row is valid only while the spans it was built from are.
  // for_each_row makes one for each step and hands it straight to its callback.
  const feetech::NativeBusJoint& calibration;
  const feetech::SnapshotJoint& reading;
};

// The visitor is called once per member, in the order written. A member added here appears in both
// write_joint_rows and insert_joint_rows, with the same name.
template <class Visit>
void each_member(const JointRow& row, Visit&& visit) {
  const auto& j = row.reading;
  visit("name", std::string_view(row.calibration.name));
  visit("calibrated", row.calibration.calibrated);
  visit("id", j.id);
  visit("position_raw", j.position_raw);
  visit("position_wire_raw", j.position_wire_raw);
  visit("position_signed_raw", j.position_signed_raw);
  visit("speed_raw", j.speed_raw);
  visit("load_raw", j.load_raw);
  visit("current_raw", j.current_raw);
  visit("volts", j.volts);
  visit("temperature_c", j.temperature_c);
  visit("position_rad", j.position_rad);
  visit("velocity_rad_s", j.velocity_rad_s);
  visit("current_ma", j.current_ma);
  visit("feedback_fresh", j.feedback_fresh);
  visit("sample_age_ms", j.sample_age_ms);
  visit("missing_total", j.missing_total);
  visit("consecutive_missing", j.consecutive_missing);
  visit("read_recovery", std::string_view(j.read_recovery));
}

// Used for any trace that write_read_trace is given, including last_trace in the device
// communication block.
template <class Visit>
void each_member(const feetech::SyncReadTrace& t, Visit&& visit) {
  visit("address", t.address);
  visit("length", t.length);
  visit("missing_ids", t.missing_ids);
  visit("bad_checksums", t.bad_checksums);
  visit("discarded", t.discarded);
  visit("elapsed_us", t.elapsed_us);
  visit("rx_bytes", t.rx_bytes);
  visit("deadline_exceeded", t.deadline_exceeded);
  visit("complete_but_late", t.complete_but_late);
  visit("request_sent", t.request_sent);
  visit("partial_received", t.partial_received);
}

// Shared by write_read_counters and insert_read_counters, as is the TelemetryFailure list below,
// so a change to either list changes both forms.
template <class Visit>
void each_member(const feetech::CompleteButLate& late, Visit&& visit) {
  visit("read", late.read);
  visit("elapsed_us", late.elapsed_us);
  visit("accepted", late.accepted);
}

template <class Visit>
void each_member(const feetech::TelemetryFailure& f, Visit&& visit) {
  visit("read", f.read);
  visit("error", std::string_view(f.error));
  visit("missing_ids", f.missing_ids);
  visit("elapsed_us", f.elapsed_us);
}

// Also written under the key "last_failure", but by write_cycle_failure into a report. It
// identifies the cycle, where the telemetry failure names the read and its duration.
template <class Visit>
void each_member(const commissioning::CycleFailure& f, Visit&& visit) {
  visit("cycle", f.cycle);
  visit("error", std::string_view(f.error));
  visit("missing_ids", f.missing_ids);
}

// One entry of the servos array in write_last_sample.
template <class Visit>
void each_member(const commissioning::ServoSample& s, Visit&& visit) {
  visit("id", s.id);
  visit("joint", std::string_view(s.joint));
  visit("position_raw", s.position_raw);
  visit("position_wire_raw", s.position_wire_raw);
  visit("position_signed_raw", s.position_signed_raw);
  visit("speed_raw", s.speed_raw);
  visit("load_raw", s.load_raw);
  visit("current_raw", s.current_raw);
  visit("voltage_v", s.voltage_v);
  visit("temperature_c", s.temperature_c);
  visit("moving", s.moving);
  visit("calibrated", s.calibrated);
}

template <class Visit>
void each_member(const commissioning::ActiveMotion& m, Visit&& visit) {
  visit("id", m.id);
  visit("target_raw", m.target_raw);
  visit("action", std::string_view(m.action));
  visit("completed_ids", m.completed_ids);
}

// Counters of a single servo; write_device_communication stores them under the servo's id.
template <class Visit>
void each_member(const feetech_read_only::ServoReadCounters& c, Visit&& visit) {
  visit("missing", c.missing);
  visit("timeout", c.timeout);
  visit("consecutive_missing", c.consecutive_missing);
  visit("consecutive_timeout", c.consecutive_timeout);
  visit("last_missing_read", c.last_missing_read);
  visit("last_timeout_read", c.last_timeout_read);
}

// The name of an overloaded template cannot be passed as an argument, so this lambda stands in for
// it and picks the overload by the type of the block. New overloads belong above this line: for a
// type from another namespace, ordinary lookup finds only those already declared here.
const auto bus_members = [](const auto& block, auto&& visit) { each_member(block, visit); };

// Pairs readings and calibration by index, not by id, so both spans must list the joints in the
// same order. The shorter one sets the count: 15 readings with 14 calibration entries give 14
// rows, and the last reading is left out.
template <class Rows>
void for_each_row(std::span<const feetech::SnapshotJoint> joints,
                  std::span<const feetech::NativeBusJoint> calibration, Rows&& rows) {
  const std::size_t n = std::min(joints.size(), calibration.size());
  for (std::size_t i = 0; i < n; ++i) rows(JointRow{calibration[i], joints[i]});
}

// A list that is too long ends the process after an error is logged; it is never cut short. An
// empty list passes.
void check_servo_ids(std::span<const std::uint8_t> ids) {
  if (ids.size() <= kMaxServoIds) return;
  zorl::log::error("gaitd::raw_stream", "servo ID list longer than the bus has joints",
                   {{"count", std::to_string(ids.size())}});
  std::abort();
}

}  // namespace

// The streamed counterpart of insert_joint_rows. Both go through for_each_row and bus_members, so
// they agree on the rows as well as on the names.
void write_joint_rows(raw_codec::ObjectWriter& native,
                      std::span<const feetech::SnapshotJoint> joints,
                      std::span<const feetech::NativeBusJoint> calibration) {
  native.member("joints").array([&](raw_codec::ArrayWriter& a) {
    for_each_row(joints, calibration,
                 [&](const JointRow& row) { forms::put_block(a.element(), row, bus_members); });
  });
}

void insert_joint_rows(json::Object& native, std::span<const feetech::SnapshotJoint> joints,
                       std::span<const feetech::NativeBusJoint> calibration) {
  json::Array rows;
  for_each_row(joints, calibration,
               [&](const JointRow& row) { rows.push_back(forms::block_json(row, bus_members)); });
  // Replaces any "joints" member that is already in the object.
  native.insert_or_assign("joints", std::move(rows));
}

// Keys and nesting are repeated by hand in insert_temporary_gains, so the two functions must be
// edited together.
void write_temporary_gains(raw_codec::ObjectWriter& native, bool applied, bool restore_pending) {
  native.member("zo1910").object([&](raw_codec::ObjectWriter& o) {
    o.member("temporary_gains_applied").boolean(applied);
    o.member("restore_pending").boolean(restore_pending);
  });
}

void insert_temporary_gains(json::Object& native, bool applied, bool restore_pending) {
  native.insert_or_assign("zo1910", json::Object{{"temporary_gains_applied", applied},
                                                 {"restore_pending", restore_pending}});
}

// The caller chooses the key, so the same trace layout can appear in different places.
void write_read_trace(raw_codec::ObjectWriter& parent, std::string_view key,
                      const feetech::SyncReadTrace& trace) {
  forms::put_block(parent.member(key), trace, bus_members);
}

// Writes the same ten keys as insert_read_counters, in the same order. The keys are listed by hand
// in both, and only the two nested blocks share their member lists.
void write_read_counters(raw_codec::ObjectWriter& native, const feetech::TelemetryRecord& r) {
  native.member("telemetry").object([&](raw_codec::ObjectWriter& o) {
    o.member("session").text(r.session);
    o.member("total_reads").unsigned_int(r.total_reads);
    o.member("failed_reads").unsigned_int(r.failed_reads);
    o.member("complete_but_late").unsigned_int(r.complete_but_late);
    o.member("accepted_complete_but_late").unsigned_int(r.accepted_complete_but_late);
    // The record may have no late read and no failure yet, so both nested blocks go through the
    // helper for optional values.
    forms::put_optional_block(o.member("last_complete_but_late"), r.last_complete_but_late,
                              bus_members);
    o.member("missing_by_id").id_counts(r.missing_by_id);
    o.member("last_missing_read_by_id").id_counts(r.last_missing_read_by_id);
    put_raw(o.member("last_error"), r.last_error);
    forms::put_optional_block(o.member("last_failure"), r.last_failure, bus_members);
  });
}

// The tree form of write_read_counters. Where that one calls id_counts and put_raw on the writer,
// this one uses id_counts_json and to_json, and the pairs have to stay equivalent.
void insert_read_counters(json::Object& native, const feetech::TelemetryRecord& r) {
  native.insert_or_assign(
      "telemetry",
      json::Object{{"session", r.session},
                   {"total_reads", r.total_reads},
                   {"failed_reads", r.failed_reads},
                   {"complete_but_late", r.complete_but_late},
                   {"accepted_complete_but_late", r.accepted_complete_but_late},
                   {"last_complete_but_late",
                    forms::optional_block_json(r.last_complete_but_late, bus_members)},
                   {"missing_by_id", id_counts_json(r.missing_by_id)},
                   {"last_missing_read_by_id", id_counts_json(r.last_missing_read_by_id)},
                   {"last_error", to_json(r.last_error)},
                   {"last_failure", forms::optional_block_json(r.last_failure, bus_members)}});
}

void write_cycle_failure(raw_codec::ObjectWriter& report,
                         const std::optional<commissioning::CycleFailure>& failure) {
  forms::put_optional_block(report.member("last_failure"), failure, bus_members);
}

// The servos share the ServoSample member list, while the cycle, the time and the IMU are spelled
// out here. A new IMU field therefore has to be added in this function.
void write_last_sample(raw_codec::ObjectWriter& report,
                       const std::optional<commissioning::BusSample>& sample) {
  report.member("last_sample")
      .optional_object(sample, [](raw_codec::ObjectWriter& o, const commissioning::BusSample& s) {
        o.member("cycle").unsigned_int(s.cycle);
        o.member("at_us").unsigned_int(s.at_us);
        o.member("servos").array([&](raw_codec::ArrayWriter& a) {
          for (const auto& servo : s.servos) forms::put_block(a.element(), servo, bus_members);
        });
        o.member("imu").object([&](raw_codec::ObjectWriter& imu) {
          imu.member("id").unsigned_int(s.imu.id);
          imu.member("sequence").unsigned_int(s.imu.sequence);
          imu.member("ready").boolean(s.imu.ready);
          imu.member("valid").boolean(s.imu.valid);
          imu.member("gravity").vec3(s.imu.gravity);
          imu.member("gyro_rad_s").vec3(s.imu.gyro_rad_s);
          imu.member("quaternion_wxyz").quat(s.imu.quaternion_wxyz);
          imu.member("mount_verified").boolean(s.imu.mount_verified);
        });
      });
}

void write_motion(raw_codec::ObjectWriter& report,
                  const std::optional<commissioning::ActiveMotion>& motion) {
  forms::put_optional_block(report.member("motion"), motion, bus_members);
}

// The by_id object has one member for each servo in s.by_id, keyed by its id, so a servo without
// an entry there does not appear.
void write_device_communication(raw_codec::ObjectWriter& parent,
                                const feetech_read_only::DeviceCommunication& s) {
  parent.member("device_communication").object([&](raw_codec::ObjectWriter& o) {
    o.member("classification").text(s.classification);
    o.member("session").text(s.session.view());
    o.member("total_reads").unsigned_int(s.total_reads);
    o.member("unsent_reads").unsigned_int(s.unsent_reads);
    o.member("complete_but_late").unsigned_int(s.complete_but_late);
    o.member("incomplete_timeout_reads").unsigned_int(s.incomplete_timeout_reads);
    o.member("missing_reads").unsigned_int(s.missing_reads);
    o.member("by_id").object([&](raw_codec::ObjectWriter& by_id) {
      // The map key becomes the member name, and the counters follow the each_member list for
      // ServoReadCounters.
      for (const auto& [id, counters] : s.by_id)
        forms::put_block(by_id.member(id), counters, bus_members);
    });
    write_read_trace(o, "last_trace", s.last_trace);
  });
}

void write_servo_ids(raw_codec::ObjectWriter& parent, std::string_view key,
                     std::span<const std::uint8_t> ids) {
  // Checked before the key is written, so a list that is too long never starts a member.
  check_servo_ids(ids);
  parent.member(key).byte_list(ids);
}

// Applies the same limit as write_servo_ids, then builds the array. An empty span gives an empty
// array, and an existing member with this key is replaced.
void insert_servo_ids(json::Object& parent, std::string_view key,
                      std::span<const std::uint8_t> ids) {
  check_servo_ids(ids);
  parent.insert_or_assign(std::string(key), json::Array(ids.begin(), ids.end()));
}

// JSON keys are text, so the numeric id is converted: an entry of 3 with count 7 becomes "3": 7.
// to_string promotes the byte to int, which yields its digits and not a character.
json::Value id_counts_json(const std::map<std::uint8_t, std::uint64_t>& counts) {
  json::Object out;
  for (const auto& [id, count] : counts) out.insert_or_assign(std::to_string(id), count);
  return out;
}

void insert_registers_before_arm(json::Object& profile,
                                 std::span<const zorl_control::zo1910::RegistersBeforeArm> rows) {
  // Turns three register bytes into an array of three numbers, used for both the eeprom and the
  // temporary values so that they can be compared place by place.
  const auto triple = [](const std::array<std::uint8_t, 3>& pdi) {
    return json::Array(pdi.begin(), pdi.end());
  };
  json::Array out;
  for (const auto& r : rows) {
    out.push_back(json::Object{{"id", r.id},
                               {"name", r.name},
                               {"mode", r.mode},
                               {"eeprom_pdi", triple(r.eeprom_pdi)},
                               {"temporary_pdi", triple(r.temporary_pdi)},
                               {"acceleration_raw", r.acceleration_raw},
                               {"goal_current_raw", r.goal_current_raw},
                               {"goal_speed_raw", r.goal_speed_raw}});
  }
  // The array is built completely and then moved in, replacing an earlier list. With no rows the
  // member is still present, as an empty array.
  profile.insert_or_assign("registers_before_arm", std::move(out));
}

// Lists each calibration entry without needing a reading. It uses the same "joints" key as
// insert_joint_rows, so on one object the later of the two calls wins.
void insert_calibration_joints(json::Object& native,
                               std::span<const feetech::NativeBusJoint> joints) {
  json::Array out;
  for (const auto& j : joints) {
    out.push_back(json::Object{{"name", j.name}, {"id", j.id}, {"calibrated", j.calibrated}});
  }
  native.insert_or_assign("joints", std::move(out));
}

}  // namespace gaitd::telemetry
