/*
 * Drives a simulated body over a connection on which each command line is answered by one reply
 * line. Every command goes through request, which connects on demand, and exchange, which sends
 * and parses. Any failure in either drops the connection, so the next call starts with a new one
 * and a new greeting. A refusal sent by the simulator in a well-formed acknowledgement is returned
 * as an error but keeps the connection.
 */
#include "zorl_control/body/sim/sim_body.hpp"

#include <fmt/format.h>

#include "zorl/log.hpp"

namespace zorl_control::sim {

namespace {
constexpr std::string_view LOG_TARGET = "zorl_control::sim";
}  // namespace

// Takes the connection as an argument because connect uses it for the greeting before connection_
// is set. The command's name goes into each failure message to show which step broke.
template <class Reply, class ReadReply>
io::BusResult<Reply> SimBody::exchange(SimConnection& connection, const SimCommand& command,
                                       ReadReply read_reply) {
  const std::string_view op = op_name(command);
  if (auto sent = connection.send(request_line(command)); !sent) {
    return io::bus_failure(fmt::format("sending {}: {}", op, sent.error().text));
  }
  auto line = connection.receive_line();
  if (!line) return io::bus_failure(fmt::format("waiting for {}: {}", op, line.error().text));
  // A successful receive without a line means the peer closed the stream.
  if (!*line)
    return io::bus_failure(fmt::format("the simulator closed the connection during {}", op));
  auto reply = read_reply(**line);
  if (!reply) {
    return io::bus_failure(
        fmt::format("{} answered with something this cannot read: {}", op, reply.error().text));
  }
  return std::move(*reply);
}

io::BusResult<void> SimBody::connect() {
  // An open connection has already passed the version check, so it is reused without another
  // greeting.
  if (connection_) return {};
  auto opened = SimConnection::open(addr_);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto hello = exchange<HelloReply>(*opened, Hello{}, read_hello);
  if (!hello) return std::unexpected(std::move(hello.error()));
  if (hello->protocol != PROTOCOL_VERSION) {
    return io::bus_failure(fmt::format(
        "the simulator speaks protocol {} and this daemon speaks {} — one of the two is out of "
        "date, and they are in different repositories",
        hello->protocol, PROTOCOL_VERSION));
  }
  // Stored only after the greeting and version check pass; on the earlier returns the local
  // connection is closed by its destructor. Clearing warned_ lets the next outage be logged again.
  connection_.emplace(std::move(*opened));
  warned_ = false;
  zorl::log::info(LOG_TARGET, "simulated body", {{"addr", addr_}, {"protocol", PROTOCOL_VERSION}});
  return {};
}

// The stream may be out of step after any failure: start over next call.
void SimBody::lost(const io::BusError& error) {
  // Dropped even when the warning is suppressed; a late reply left in the old stream would
  // otherwise be taken for the answer to the next command.
  connection_.reset();
  if (warned_) return;
  warned_ = true;
  zorl::log::warn(LOG_TARGET, "no simulated body; retrying every tick until it answers",
                  {{"addr", addr_}, {"error", error.text()}});
}

// Failures return at once without a second attempt; retrying is left to the caller's next call.
template <class Reply, class ReadReply>
io::BusResult<Reply> SimBody::request(const SimCommand& command, ReadReply read_reply) {
  if (auto connected = connect(); !connected) {
    lost(connected.error());
    return std::unexpected(std::move(connected.error()));
  }
  auto result = exchange<Reply>(*connection_, command, std::move(read_reply));
  if (!result) lost(result.error());
  return result;
}

io::BusResult<void> SimBody::acknowledged(const SimCommand& command, std::string_view what) {
  auto ack = request<Ack>(command, read_ack);
  if (!ack) return std::unexpected(std::move(ack.error()));
  // The exchange itself worked, so the stream is still in step and lost is not called.
  if (ack->error) {
    return io::bus_failure(fmt::format("the simulator refused {}: {}", what, *ack->error));
  }
  return {};
}

io::BusResult<void> SimBody::set_torque(bool on) {
  return acknowledged(Torque{on}, on ? "torque on" : "torque off");
}

io::BusResult<io::SlowFrame> SimBody::read_slow() {
  return request<io::SlowFrame>(Slow{}, read_slow_frame);
}

io::BusResult<io::SensorFrame> SimBody::read() {
  auto reply = request<SensorReply>(Read{}, read_sensor_frame);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Refreshed by each successful read; a failed one leaves the last value.
  reports_currents_ = reply->carried_currents;
  return reply->frame;
}

io::BusResult<void> SimBody::write_targets(const io::Joints& targets) {
  return acknowledged(Write{targets}, "the joint targets");
}

// Succeeds without contacting the simulator, so it says nothing about the connection.
io::BusResult<void> SimBody::reboot_servo(std::uint8_t id) {
  zorl::log::debug(LOG_TARGET, "reboot of a simulated servo: nothing to do", {{"id", id}});
  return {};
}

io::BusResult<void> SimBody::set_position_gain(std::uint16_t kp) {
  return acknowledged(Gain{kp}, "the position gain");
}

}  // namespace zorl_control::sim
