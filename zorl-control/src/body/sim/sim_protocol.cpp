/*
 * Turns simulator commands into one-line JSON requests and parses the reply lines into typed
 * results. A request is an object whose "op" member selects the operation; op_name supplies that
 * text and request_line appends the members of the given command. Replies go through
 * json::read_text, which picks the ValueReader specializations below to match members by name.
 * Sensor and slow replies land first in wire structs private to this file and are then copied into
 * the io types. No state is kept between calls.
 */
#include "zorl_control/body/sim/sim_protocol.hpp"

#include <json/reader.hpp>
#include <json/writer.hpp>

#include "zorl/overloaded.hpp"

namespace zorl_control::sim {

namespace {

// Replies may grow members; only the ones we read are checked.
records::Shape reply_shape(std::string_view expecting) {
  return {.expecting = expecting, .unknown = records::Unknown::skip};
}

// The records as read from the wire. Wrappers of our own, so that reading
// them stays this file's business and no other reader of the same body
// records can disagree with it.
struct WireImuFrame {
  io::ImuFrame frame;
};

struct WireSensorFrame {
  io::Joints positions{};
  io::Joints velocities{};
  std::optional<io::Joints> currents_ma;  // absent or null: the body reports no effort
  WireImuFrame imu;
};

struct WireSlowFrame {
  io::SlowFrame frame;
};

}  // namespace
}  // namespace zorl_control::sim

// A specialization of records::ValueReader has to be declared in a namespace enclosing the
// template, so sim is closed above and reopened below. The specializations must also precede the
// read_text calls that instantiate them.
template <>
struct records::ValueReader<zorl_control::sim::HelloReply> {
  static records::Outcome read(const records::Node& node, zorl_control::sim::HelloReply& out) {
    return records::read_record(node, zorl_control::sim::reply_shape("struct Hello"),
                                {records::required("protocol", out.protocol)});
  }
};

template <>
struct records::ValueReader<zorl_control::sim::Ack> {
  static records::Outcome read(const records::Node& node, zorl_control::sim::Ack& out) {
    // A reply that carries "error" still parses, so a caller learns of it from out.error and not
    // from the Result.
    return records::read_record(node, zorl_control::sim::reply_shape("struct Ack"),
                                {records::optional("error", out.error)});
  }
};

template <>
struct records::ValueReader<zorl_control::sim::WireImuFrame> {
  static records::Outcome read(const records::Node& node, zorl_control::sim::WireImuFrame& out) {
    return records::read_record(
        node, zorl_control::sim::reply_shape("struct ImuFrame"),
        {records::required("gyro", out.frame.gyro), records::required("gravity", out.frame.gravity),
         records::required("quat", out.frame.quat)});
  }
};

template <>
struct records::ValueReader<zorl_control::sim::WireSensorFrame> {
  static records::Outcome read(const records::Node& node, zorl_control::sim::WireSensorFrame& out) {
    // "imu" is read through the WireImuFrame specialization above. Only "currents_ma" may be
    // missing; without any of the other three the whole frame is an error.
    return records::read_record(
        node, zorl_control::sim::reply_shape("struct SensorFrame"),
        {records::required("positions", out.positions),
         records::required("velocities", out.velocities),
         records::optional("currents_ma", out.currents_ma), records::required("imu", out.imu)});
  }
};

template <>
struct records::ValueReader<zorl_control::sim::WireSlowFrame> {
  static records::Outcome read(const records::Node& node, zorl_control::sim::WireSlowFrame& out) {
    return records::read_record(node, zorl_control::sim::reply_shape("struct SlowFrame"),
                                {records::required("volts", out.frame.volts),
                                 records::required("temps_c", out.frame.temps_c)});
  }
};

namespace zorl_control::sim {

std::string_view op_name(const SimCommand& command) {
  // The visitor has to handle each alternative of SimCommand, so a new command type does not
  // compile until it is named here. The names are literals, so the returned view outlives the
  // command.
  return std::visit(zorl::Overloaded{
                        [](const Hello&) { return "hello"; },
                        [](const Read&) { return "read"; },
                        [](const Write&) { return "write"; },
                        [](const Gain&) { return "gain"; },
                        [](const Torque&) { return "torque"; },
                        [](const Slow&) { return "slow"; },
                    },
                    command);
}

// Builds the text by hand in member order, "op" first. A Gain with kp 16 gives
// {"op":"gain","kp":16} and a Read gives {"op":"read"}, each followed by a newline.
std::string request_line(const SimCommand& command) {
  std::string out = "{\"op\":";
  json::append_string(out, op_name(command));
  std::visit(zorl::Overloaded{
                 [&](const Hello&) {
                   out += ",\"protocol\":";
                   json::append_unsigned(out, PROTOCOL_VERSION);
                   out += ",\"joints\":";
                   json::append_unsigned(out, JOINT_COUNT);
                 },
                 [&](const Write& write) {
                   out += ",\"targets\":[";
                   for (std::size_t i = 0; i < write.targets.size(); ++i) {
                     // The comma goes before every element but the first, so the array never ends
                     // in one.
                     if (i > 0) out += ',';
                     json::append_float(out, write.targets[i]);
                   }
                   out += ']';
                 },
                 [&](const Gain& gain) {
                   out += ",\"kp\":";
                   json::append_unsigned(out, gain.kp);
                 },
                 [&](const Torque& torque) { out += torque.on ? ",\"on\":true" : ",\"on\":false"; },
                 [](const Read&) {},
                 [](const Slow&) {},
             },
             command);
  // The newline ends the request; a peer that reads by line would otherwise keep waiting.
  out += "}\n";
  return out;
}

// Only parses the number; comparing it with PROTOCOL_VERSION is left to the caller.
zorl::Result<HelloReply> read_hello(std::string_view line) {
  return json::read_text<HelloReply>(line);
}

zorl::Result<Ack> read_ack(std::string_view line) {
  return json::read_text<Ack>(line);
}

zorl::Result<SensorReply> read_sensor_frame(std::string_view line) {
  auto wire = json::read_text<WireSensorFrame>(line);
  if (!wire) return std::unexpected(std::move(wire.error()));
  SensorReply reply;
  reply.frame.positions = wire->positions;
  reply.frame.velocities = wire->velocities;
  reply.frame.imu = wire->imu.frame;
  // Without currents in the reply, frame.currents_ma keeps its default, so this flag is what tells
  // measured currents from unset ones.
  reply.carried_currents = wire->currents_ma.has_value();
  if (wire->currents_ma) reply.frame.currents_ma = *wire->currents_ma;
  return reply;
}

zorl::Result<io::SlowFrame> read_slow_frame(std::string_view line) {
  auto wire = json::read_text<WireSlowFrame>(line);
  if (!wire) return std::unexpected(std::move(wire.error()));
  return wire->frame;
}

}  // namespace zorl_control::sim
