// The native bus report's JSON form and the `robot.busStatus` response that
// carries it.
#include "gaitd/seam/native_bus_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "zorl/shared_text.hpp"

namespace gaitd::commissioning {
namespace {

// Builds the baseline report that the tests here copy and alter. Members it leaves unset keep
// their defaults and still appear in the expected text, so a change to a value here, or to a
// default in the struct, has to be matched in the literal of the first test.
NativeBusReport ready_report() {
  NativeBusReport report;
  report.build = "1fa8438-feetech-ft6-control.43";
  report.port = "/dev/ttyAMA0";
  report.mode = "commissioning";
  report.phase = "ready";
  report.session = 4321;
  report.target_hz = 50.0;
  report.achieved_hz = 49.5;
  report.total_cycles = 3;
  report.total_success = 3;
  report.calibrated = true;
  report.torque_state = "off";
  report.updated_at_us = 60000;
  // An empty id list gives an empty by_id object in the JSON. The session set next is the text
  // "4321-1", separate from the numeric session 4321 of the report itself.
  report.device_communication =
      feetech_read_only::new_device_communication(std::vector<std::uint8_t>{});
  report.device_communication.session = zorl::SharedText("4321-1");
  return report;
}

std::string text_of(const NativeBusReport& report) {
  return json::to_string(to_value(report));
}

// The raw literals are adjacent, so they join into one string and the comparison is exact: member
// order, spacing and number form all count. 50.0 keeps its decimal part, and absent values such as
// motion are written as null, not left out.
TEST(NativeBusReport, WritesMembersInByteOrderOfTheirNames) {
  EXPECT_EQ(
      text_of(ready_report()),
      R"({"achieved_hz":49.5,"build":"1fa8438-feetech-ft6-control.43","calibrated":true,)"
      R"("device_communication":{"by_id":{},"classification":"exclusive-v2","complete_but_late":0,)"
      R"("incomplete_timeout_reads":0,"last_trace":{"address":0,"bad_checksums":0,)"
      R"("complete_but_late":false,"deadline_exceeded":false,"discarded":0,"elapsed_us":0,)"
      R"("length":0,"missing_ids":[],"partial_received":false,"request_sent":false,"rx_bytes":0},)"
      R"("missing_reads":0,"session":"4321-1","total_reads":0,"unsent_reads":0},)"
      R"("errors_by_id":{},"imu_mount_verified":false,"last_cycle_error":null,)"
      R"("last_failure":null,"last_sample":null,"mode":"commissioning","motion":null,)"
      R"("phase":"ready","policy_motion_enabled":false,"port":"/dev/ttyAMA0",)"
      R"("power_pending":false,"session":4321,"target_hz":50.0,"torque_off_pending":null,)"
      R"("torque_state":"off","total_communication_failures":0,"total_cycles":3,)"
      R"("total_success":3,"updated_at_us":60000})");
}

TEST(NativeBusReport, WritesSamplesFailuresAndMotion) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  NativeBusReport report = ready_report();
  // Given with 200 first to show that the output order does not depend on insertion: "20" comes
  // before "200". The missing_ids and completed_ids lists, in contrast, keep the order they were
  // given, 21 before 20.
  report.errors_by_id = {{200, 2}, {20, 1}};
  report.last_failure = CycleFailure{2, "timeout", {21, 20}};
  report.torque_off_pending = "relax";
  report.motion = ActiveMotion{20, 2048, "center", {22, 21}};
  ServoSample servo;
  servo.id = 20;
  servo.joint = "left_hip_yaw";
  servo.position_raw = -5;
  // 32773 is 32768 + 5: the top bit of the 16-bit word marks the sign and the rest is the
  // magnitude, hence -5 in the two signed members. Two's complement would have been 65531.
  servo.position_wire_raw = 32773;
  servo.position_signed_raw = -5;
  servo.voltage_v = 12.1;
  servo.temperature_c = 31;
  servo.calibrated = true;
  ImuSample imu;
  imu.sequence = 9;
  imu.ready = true;
  // JSON has no form for NaN or infinity. Each such element becomes null in its own place, so the
  // arrays keep their length and the finite neighbours keep their index.
  imu.gravity = {0.0, kNaN, -1.0};
  imu.gyro_rad_s = {std::numeric_limits<double>::infinity(), 0.0, 0.0};
  imu.quaternion_wxyz = {1.0, 0.0, 0.0, kNaN};
  report.last_sample = BusSample{3, 59000, {servo}, imu};
  const json::Value value = to_value(report);
  // A reference into value, which therefore has to stay alive for all the lookups below.
  const json::Object& object = *value.if_object();
  EXPECT_EQ(json::to_string(*object.find("errors_by_id")), R"({"20":1,"200":2})");
  EXPECT_EQ(json::to_string(*object.find("last_failure")),
            R"({"cycle":2,"error":"timeout","missing_ids":[21,20]})");
  EXPECT_EQ(json::to_string(*object.find("torque_off_pending")), R"("relax")");
  EXPECT_EQ(json::to_string(*object.find("motion")),
            R"({"action":"center","completed_ids":[22,21],"id":20,"target_raw":2048})");
  EXPECT_EQ(
      json::to_string(*object.find("last_sample")),
      R"({"at_us":59000,"cycle":3,"imu":{"gravity":[0.0,null,-1.0],"gyro_rad_s":[null,0.0,0.0],)"
      R"("id":200,"mount_verified":false,"quaternion_wxyz":[1.0,0.0,0.0,null],"ready":true,)"
      R"("sequence":9,"valid":false},"servos":[{"calibrated":true,"current_raw":0,"id":20,)"
      R"("joint":"left_hip_yaw","load_raw":0,"moving":false,"position_raw":-5,)"
      R"("position_signed_raw":-5,"position_wire_raw":32773,"speed_raw":0,"temperature_c":31,)"
      R"("voltage_v":12.1}]})");
}

TEST(NativeBusReport, IsTheResultOfTheBusStatusResponse) {
  const NativeBusReport report = ready_report();
  // The expected result is built with text_of from the same report, so this pins just the
  // envelope: the id stays a number and the report is embedded unchanged.
  EXPECT_EQ(bus_status_response(rpc::Id::number(7), report).write(),
            R"({"jsonrpc":"2.0","id":7,"result":)" + text_of(report) + "}");
}

}  // namespace
}  // namespace gaitd::commissioning
