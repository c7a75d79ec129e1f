#pragma once
// The body of `--sim host:port`: a robot in a simulator reached over TCP,
// spoken to with the line protocol of sim_protocol.hpp.
//
// Built unconnected; building never touches the network. Every request first
// makes sure of a connection (resolve, connect, hello); any transport or
// reading failure drops it and the next call starts over, so a simulator that
// comes and goes costs failed reads, never a stuck loop. One warning per
// outage. A refusal in an `Ack` fails only that call and keeps the line.
//
// Failures: `Port` ("serial port <addr>: <cause>") when no connection can be
// made, `Bus` with the protocol's texts for everything else.
//
// Control thread only; every wait is bounded by 200 ms; no locks.
#include <cstdint>
#include <optional>
#include <string>

#include "zorl_control/body/io.hpp"
#include "zorl_control/body/sim/sim_connection.hpp"
#include "zorl_control/body/sim/sim_protocol.hpp"

namespace zorl_control::sim {

class SimBody : public io::RobotIoDefaults {
 public:
  explicit SimBody(std::string addr) : addr_(std::move(addr)) {}

  io::BusResult<void> set_torque(bool on);
  io::BusResult<io::SlowFrame> read_slow();
  // Whether the simulator's last sensor reply carried currents.
  bool reports_effort() const { return reports_currents_; }
  bool reports_velocity() const { return true; }
  io::BusResult<io::SensorFrame> read();
  io::BusResult<void> write_targets(const io::Joints& targets);
  // Nothing to reboot in a simulator: sends nothing and succeeds.
  io::BusResult<void> reboot_servo(std::uint8_t id);
  io::BusResult<void> set_position_gain(std::uint16_t kp);
  bool imu_converged() const { return true; }

  bool connected() const { return connection_.has_value(); }

 private:
  template <class Reply, class ReadReply>
  io::BusResult<Reply> request(const SimCommand& command, ReadReply read_reply);
  template <class Reply, class ReadReply>
  io::BusResult<Reply> exchange(SimConnection& connection, const SimCommand& command,
                                ReadReply read_reply);
  io::BusResult<void> acknowledged(const SimCommand& command, std::string_view what);
  io::BusResult<void> connect();
  void lost(const io::BusError& error);

  std::string addr_;
  std::optional<SimConnection> connection_;
  bool warned_ = false;
  bool reports_currents_ = false;
};

static_assert(io::RobotIo<SimBody>);

}  // namespace zorl_control::sim
