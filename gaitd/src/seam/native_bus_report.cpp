/*
 * Builds the JSON document that describes the state of the servo bus. The public to_value() is the
 * root: it assembles failures, samples and motion through the overloads above it, and lets
 * device_communication add its own entry last. Optional parts that are absent become null, so
 * their keys stay in place for the reader.
 */
#include "gaitd/seam/native_bus_report.hpp"

#include <cmath>
#include <span>

namespace gaitd::commissioning {

namespace {

// JSON has no NaN or infinity, so a non-finite reading is written as null.
json::Value number(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

// Each element is converted by itself: {0.5, NaN, 1.0} gives [0.5, null, 1.0], with length and
// positions kept.
json::Value numbers(std::span<const double> values) {
  json::Array out;
  for (const double v : values) out.push_back(number(v));
  return out;
}

// An empty list gives an empty array, which differs from the null of an absent value.
json::Value ids(const std::vector<std::uint8_t>& list) {
  return json::Array(list.begin(), list.end());
}

// convert runs only when a value is present. Callers wrap to_value in lambdas because Convert
// cannot be deduced from an overloaded name.
template <class T, class Convert>
json::Value optional(const std::optional<T>& value, Convert convert) {
  return value ? convert(*value) : json::Value(nullptr);
}

// A named function so that optional() can take it as convert for string fields.
json::Value text(const std::string& s) {
  return s;
}

json::Value to_value(const CycleFailure& f) {
  return json::Object{{"cycle", f.cycle}, {"error", f.error}, {"missing_ids", ids(f.missing_ids)}};
}

json::Value to_value(const ServoSample& s) {
  return json::Object{{"id", s.id},
                      {"joint", s.joint},
                      {"position_raw", s.position_raw},
                      {"position_wire_raw", s.position_wire_raw},
                      {"position_signed_raw", s.position_signed_raw},
                      {"speed_raw", s.speed_raw},
                      {"load_raw", s.load_raw},
                      {"current_raw", s.current_raw},
                      {"voltage_v", number(s.voltage_v)},
                      {"temperature_c", s.temperature_c},
                      {"moving", s.moving},
                      {"calibrated", s.calibrated}};
}

json::Value to_value(const ImuSample& s) {
  return json::Object{{"id", s.id},
                      {"sequence", s.sequence},
                      {"ready", s.ready},
                      {"valid", s.valid},
                      {"gravity", numbers(s.gravity)},
                      {"gyro_rad_s", numbers(s.gyro_rad_s)},
                      {"quaternion_wxyz", numbers(s.quaternion_wxyz)},
                      {"mount_verified", s.mount_verified}};
}

json::Value to_value(const BusSample& s) {
  // The rows keep the order of s.servos, and each carries its own id, so a reader need not rely on
  // position.
  json::Array servos;
  for (const auto& servo : s.servos) servos.push_back(to_value(servo));
  return json::Object{{"cycle", s.cycle},
                      {"at_us", s.at_us},
                      {"servos", std::move(servos)},
                      {"imu", to_value(s.imu)}};
}

json::Value to_value(const ActiveMotion& m) {
  return json::Object{{"id", m.id},
                      {"target_raw", m.target_raw},
                      {"action", m.action},
                      {"completed_ids", ids(m.completed_ids)}};
}

}  // namespace

json::Value to_value(const NativeBusReport& r) {
  json::Object errors;
  // Object keys are strings, so a count of 3 for servo 12 is written as "12": 3.
  for (const auto& [id, count] : r.errors_by_id) errors.insert_or_assign(std::to_string(id), count);
  json::Object out{
      {"build", r.build},
      {"port", r.port},
      {"mode", r.mode},
      {"phase", r.phase},
      {"session", r.session},
      {"target_hz", number(r.target_hz)},
      {"achieved_hz", number(r.achieved_hz)},
      {"total_cycles", r.total_cycles},
      {"total_success", r.total_success},
      {"total_communication_failures", r.total_communication_failures},
      {"errors_by_id", std::move(errors)},
      {"last_cycle_error", optional(r.last_cycle_error, text)},
      {"last_failure", optional(r.last_failure, [](const auto& f) { return to_value(f); })},
      {"last_sample", optional(r.last_sample, [](const auto& s) { return to_value(s); })},
      {"calibrated", r.calibrated},
      {"imu_mount_verified", r.imu_mount_verified},
      {"torque_state", r.torque_state},
      {"torque_off_pending", optional(r.torque_off_pending, text)},
      {"power_pending", r.power_pending},
      {"motion", optional(r.motion, [](const auto& m) { return to_value(m); })},
      {"policy_motion_enabled", r.policy_motion_enabled},
      {"updated_at_us", r.updated_at_us}};
  // Goes into the finished object through insert_or_assign, so an entry of the same key in the
  // list above would be replaced.
  r.device_communication.write(out);
  return out;
}

rpc::Response bus_status_response(const rpc::Id& id, const NativeBusReport& report) {
  return rpc::Response::from_serializable(id, report);
}

}  // namespace gaitd::commissioning
