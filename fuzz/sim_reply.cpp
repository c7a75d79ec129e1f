// Lines from the simulator are outside input: whatever arrives, every reply
// reader either refuses it with a text or gives a record that, written out
// again, reads back to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <json/writer.hpp>

#include "zorl_control/body/sim/sim_protocol.hpp"

namespace {

// N is deduced from the field's array type, so every field is written at its own fixed length:
// three values give `[a,b,c]`, and N = 0 would give `[]`.
template <std::size_t N>
void append_numbers(std::string& out, const std::array<double, N>& values) {
  out += '[';
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += ',';
    json::append_float(out, values[i]);
  }
  out += ']';
}

std::string sensor_line(const zorl_control::sim::SensorReply& reply) {
  const auto& frame = reply.frame;
  std::string out = "{\"positions\":";
  append_numbers(out, frame.positions);
  out += ",\"velocities\":";
  append_numbers(out, frame.velocities);
  // The key is left out when the reply had no currents; writing it regardless would make the
  // second reading report `carried_currents` and fail the comparison below.
  if (reply.carried_currents) {
    out += ",\"currents_ma\":";
    append_numbers(out, frame.currents_ma);
  }
  out += ",\"imu\":{\"gyro\":";
  append_numbers(out, frame.imu.gyro);
  out += ",\"gravity\":";
  append_numbers(out, frame.imu.gravity);
  out += ",\"quat\":";
  append_numbers(out, frame.imu.quat);
  return out + "}}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorl_control::sim;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)read_hello(line);
  (void)read_ack(line);
  (void)read_slow_frame(line);
  // The three readers above only have to return; this one's result is also checked for the way
  // back.
  const auto reply = read_sensor_frame(line);
  if (!reply) {
    if (reply.error().text.empty()) std::abort();
    return 0;
  }
  const auto again = read_sensor_frame(sensor_line(*reply));
  // The flag is compared by itself because two replies without currents and with equal arrays
  // would not show a difference in it. `again` is tested first, before it is dereferenced.
  if (!again || again->carried_currents != reply->carried_currents) std::abort();
  const auto& a = again->frame;
  const auto& b = reply->frame;
  // Exact comparison, without tolerance: the numbers must survive printing and reading unchanged.
  // Under `==` a NaN in an array would differ from itself, while 0.0 equals -0.0.
  if (a.positions != b.positions || a.velocities != b.velocities ||
      a.currents_ma != b.currents_ma || !(a.imu == b.imu)) {
    std::abort();
  }
  return 0;
}
