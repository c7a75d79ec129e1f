#pragma once
// The line protocol of the simulated body: one compact JSON object per line
// each way. Requests carry `op` first and their members in a fixed order;
// replies are read strictly (every required member, no member twice, arrays
// of their exact size, nothing after the object) and members we do not know
// are passed over, so a newer simulator may add some.
//
// Pure functions; any thread. A refusal's text is the JSON reader's, with
// its position.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zorl/error.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::sim {

inline constexpr std::uint32_t PROTOCOL_VERSION = 1;
inline constexpr std::uint64_t JOINT_COUNT = io::JOINT_COUNT;

struct Hello {};
struct Read {};
struct Write {
  io::Joints targets{};
};
struct Gain {
  std::uint16_t kp = 0;
};
struct Torque {
  bool on = false;
};
struct Slow {};

using SimCommand = std::variant<Hello, Read, Write, Gain, Torque, Slow>;

// "hello", "read", "write", "gain", "torque" or "slow".
std::string_view op_name(const SimCommand& command);
// The request as sent, line feed included. A target that is not finite is null.
std::string request_line(const SimCommand& command);

struct HelloReply {
  std::uint32_t protocol = 0;
};

// Absent or null: carried out; a text: refused, and why.
struct Ack {
  std::optional<std::string> error;
};

struct SensorReply {
  io::SensorFrame frame;  // currents 0.0 when the reply carried none
  bool carried_currents = false;
};

zorl::Result<HelloReply> read_hello(std::string_view line);
zorl::Result<Ack> read_ack(std::string_view line);
zorl::Result<SensorReply> read_sensor_frame(std::string_view line);
zorl::Result<io::SlowFrame> read_slow_frame(std::string_view line);

}  // namespace zorl_control::sim
