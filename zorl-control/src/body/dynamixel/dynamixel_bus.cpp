/*
 * Drives the joint servos and the IMU board over one serial line and turns their register bytes
 * into radians, volts and milliamps. The cyclic calls use one group read or write per tick, while
 * bring-up, register repair and replacement of a servo talk to one id at a time. They all fetch
 * the Client through client(), which fails once a baud change has left the line closed. Adopting a
 * servo may move the line to the factory speed for a while, so nothing else may use the bus until
 * it returns.
 */
#include "zorl_control/body/dynamixel/dynamixel_bus.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "zorl/log.hpp"

namespace zorl_control::bus {

namespace {

using dynamixel::Bytes;
using dynamixel::ClientError;
using io::BusError;
using io::BusResult;

constexpr std::string_view LOG = "zorl_control::bus";

constexpr std::uint16_t ID_REGISTER = 7;
constexpr std::uint16_t BAUD_RATE = 8;
constexpr std::uint16_t RETURN_DELAY_TIME = 9;
constexpr std::uint16_t HOMING_OFFSET = 20;
constexpr std::uint16_t PWM_SLOPE = 62;
constexpr std::uint16_t SHUTDOWN = 63;
constexpr std::uint16_t TORQUE_ENABLE = 64;
constexpr std::uint16_t HARDWARE_ERROR_STATUS = 70;
constexpr std::uint16_t POSITION_D_GAIN = 80;
constexpr std::uint16_t POSITION_I_GAIN = 82;
constexpr std::uint16_t POSITION_P_GAIN = 84;
constexpr std::uint16_t GOAL_POSITION = 116;
constexpr std::uint16_t MOTOR_BLOCK = 124;
constexpr std::uint16_t PRESENT_POSITION = 132;
constexpr std::uint16_t VOLTAGE_TEMPERATURE = 144;

constexpr std::uint8_t BAUD_RATE_1M = 3;
// One group read asks every id for the same address and length, so the IMU board answers with 12
// bytes just as the servos do. This must stay equal to ft6::PAYLOAD_BYTES, because read() builds a
// fixed-size span from it.
constexpr std::size_t BLOCK_BYTES = 12;
constexpr std::size_t SLOW_BYTES = 3;
constexpr zorl::Duration REGISTER_SETTLE = std::chrono::milliseconds(20);
constexpr zorl::Duration REBOOT_SETTLE = std::chrono::milliseconds(500);

struct ByteRegister {
  std::string_view name;
  std::uint16_t address;
  std::uint8_t wanted;
};

// Compared on every joint, in this order, before the homing offset.
constexpr std::array<ByteRegister, 4> BYTE_REGISTERS = {{
    {"return_delay_time", RETURN_DELAY_TIME, 0},
    {"baud_rate", BAUD_RATE, BAUD_RATE_1M},
    {"pwm_slope", PWM_SLOPE, 255},
    {"shutdown", SHUTDOWN, 52},
}};

// Joints 13 and 23 must hold -512 and the others 0. The register is four bytes wide and signed, so
// -512 travels as 00 FE FF FF.
std::int32_t wanted_homing_offset(std::uint8_t id) {
  return id == 13 || id == 23 ? -512 : 0;
}

// Stops at the maximum instead of wrapping to 0, which would make a long run of repeats look
// fresh.
std::uint64_t saturating_increment(std::uint64_t v) {
  return v == std::numeric_limits<std::uint64_t>::max() ? v : v + 1;
}

// Low byte first. Neither this nor i32 checks the length, so callers compare the block size before
// decoding.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::int32_t i32(const Bytes& b, std::size_t at) {
  // The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more never shifts
  // into the sign bit of an int. The final cast restores negative values.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) |
                                   (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                                   (static_cast<std::uint32_t>(b[at + 2]) << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

Bytes le_bytes(std::int64_t value, std::size_t width) {
  Bytes out;
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return out;
}

std::int64_t signed_le(const Bytes& b, std::size_t width) {
  // A single byte stays unsigned, unlike the wider forms. The wanted pwm_slope is 255; read as
  // signed it would come back as -1, never match, and be rewritten at each check.
  if (width == 1) return b[0];
  if (width == 2) return static_cast<std::int16_t>(u16(b, 0));
  return i32(b, 0);
}

std::string_view joint_name(std::uint8_t id) {
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    if (DYNAMIXEL_JOINT_IDS[j] == id) return io::JOINT_NAMES[j];
  }
  return {};
}

bool answered(const dynamixel::ClientResult<std::uint16_t>& ping) {
  return ping.has_value();
}

bool is_transport(const ClientError& e) {
  return e.kind == ClientError::Kind::Transport;
}

}  // namespace

// One turn is 4096 counts with zero radians in the middle: raw 0 gives -pi, 2048 gives 0 and 4096
// gives pi. Counts beyond one turn are not wrapped, so 6144 gives 2 pi.
double dynamixel_position_rad(std::int32_t raw) {
  return raw * 2.0 * std::numbers::pi / 4096.0 - std::numbers::pi;
}

// Inverse of dynamixel_position_rad, with the fraction cut off: 0.001 rad is about 2048.65 counts
// and becomes 2048. NaN and infinities give no value, so that they can't turn into a goal
// position.
std::optional<std::int32_t> dynamixel_goal_raw(double rad) {
  if (!std::isfinite(rad)) return std::nullopt;
  const double raw = std::trunc((rad + std::numbers::pi) * 4096.0 / (2.0 * std::numbers::pi));
  // Converting a double outside the int32 range is undefined; saturate first.
  if (raw >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (raw <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(raw);
}

void DynamixelBus::real_sleep(zorl::Duration d) {
  std::this_thread::sleep_for(d);
}

DynamixelBus::DynamixelBus(std::string port, dynamixel::Client client, bool fast_sync_read,
                           Sleep sleep, zorl::Duration transaction_timeout)
    : port_(std::move(port)),
      client_(std::move(client)),
      fast_sync_read_(fast_sync_read),
      sleep_(std::move(sleep)),
      transaction_timeout_(transaction_timeout) {
  // The IMU id comes first and the joints follow in joint order. read() depends on this: it takes
  // the first reply as the IMU block and reply j + 1 as joint j.
  ids_[0] = DYNAMIXEL_IMU_ID;
  std::copy(DYNAMIXEL_JOINT_IDS.begin(), DYNAMIXEL_JOINT_IDS.end(), ids_.begin() + 1);
  imu_filter_.mount = {0.7071067811865476, 0.0, 0.7071067811865476, 0.0};
}

BusResult<DynamixelBus> DynamixelBus::open(const std::string& port, bool fast_sync_read,
                                           Sleep sleep, zorl::Duration transaction_timeout) {
  auto line = io::SerialPort::open(port, DYNAMIXEL_BAUD);
  if (!line) return std::unexpected(BusError::port(port, line.error()));
  return DynamixelBus(port,
                      dynamixel::Client(std::move(*line), fast_sync_read, transaction_timeout),
                      fast_sync_read, std::move(sleep), transaction_timeout);
}

// Reopens the port at another speed and builds a new Client on it. If opening fails, client_ stays
// empty and baud_ keeps its old value, so later calls report a closed port. Pointers taken from
// client() earlier must be fetched again afterwards.
BusResult<void> DynamixelBus::set_baud(std::uint32_t baud) {
  client_.reset();  // closes the line before the path is opened again
  auto line = io::SerialPort::open(port_, baud);
  if (!line) return std::unexpected(BusError::port(port_, line.error()));
  client_.emplace(std::move(*line), fast_sync_read_, transaction_timeout_);
  baud_ = baud;
  return {};
}

BusResult<dynamixel::Client*> DynamixelBus::client() {
  if (!client_) {
    return std::unexpected(BusError::port(port_, "closed after a failed baud rate change"));
  }
  return &*client_;
}

// --- RobotIo ---

BusResult<void> DynamixelBus::set_torque(bool on) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  std::vector<std::string> failures;
  const Bytes value = {static_cast<std::uint8_t>(on ? 1 : 0)};
  // A failed write doesn't end the loop: the remaining joints still get the command, which matters
  // most when switching torque off. The failures are joined into one error at the end.
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) {
    if (auto w = (*c)->write(id, TORQUE_ENABLE, value); !w) {
      failures.push_back(fmt::format("torque {} on {}: {}", on, id, w.error().text));
    }
  }
  if (!failures.empty()) return io::bus_failure(fmt::format("{}", fmt::join(failures, "; ")));
  return {};
}

BusResult<io::SlowFrame> DynamixelBus::read_slow() {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto replies = (*c)->sync_read(VOLTAGE_TEMPERATURE, SLOW_BYTES, DYNAMIXEL_JOINT_IDS);
  if (!replies) {
    return io::bus_failure(fmt::format("voltage+temperature sync_read: {}", replies.error().text));
  }
  if (replies->size() != io::JOINT_COUNT) {
    return std::unexpected(
        BusError::short_read("voltage+temperature blocks", io::JOINT_COUNT, replies->size()));
  }
  io::SlowFrame frame;
  double sum = 0.0;
  std::size_t powered = 0;
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const Bytes& block = (*replies)[j].data;
    if (block.size() != SLOW_BYTES) {
      return std::unexpected(
          BusError::short_read("voltage+temperature block", SLOW_BYTES, block.size()));
    }
    const double volts = u16(block, 0) * 0.1;
    // Servos reporting 0 V are left out of the mean, so readings of 7.4, 7.4 and 0 give 7.4 rather
    // than 4.9. When none reports a voltage, the call fails below instead of dividing by zero.
    // Temperatures are taken from all joints either way.
    if (volts > 0.0) {
      sum += volts;
      ++powered;
    }
    frame.temps_c[j] = block[2];
  }
  if (powered == 0) {
    return std::unexpected(BusError::short_read("input voltage", io::JOINT_COUNT, 0));
  }
  frame.volts = sum / static_cast<double>(powered);
  return frame;
}

// Compares the raw bytes with the previous block. The first block has no predecessor and counts as
// new. A changed block clears the consecutive count but not the total.
void DynamixelBus::track_imu_staleness(std::span<const std::uint8_t, ft6::PAYLOAD_BYTES> block) {
  const bool repeated =
      last_imu_block_ && std::equal(block.begin(), block.end(), last_imu_block_->begin());
  if (repeated) {
    imu_stale_blocks_ = saturating_increment(imu_stale_blocks_);
    imu_consecutive_stale_ = saturating_increment(imu_consecutive_stale_);
    const std::uint64_t n = imu_consecutive_stale_;
    // Warns on the 25th repeat in a row, then at 500, 1000, 1500 and so on, so a frozen board
    // doesn't fill the log at the rate of the control loop.
    if (n == 25 || (n >= 500 && n % 500 == 0)) {
      zorl::log::warn(LOG,
                      fmt::format("imu board has returned the same sample {} reads running — "
                                  "orientation is frozen",
                                  n),
                      {{"consecutive", n}, {"total", imu_stale_blocks_}});
    }
  } else {
    imu_consecutive_stale_ = 0;
  }
  last_imu_block_.emplace();
  std::copy(block.begin(), block.end(), last_imu_block_->begin());
}

// Reads the IMU and all joints in a single transaction, so one frame holds samples from the same
// exchange. Blocks are matched to joints by position in the reply list. A block of the wrong size
// fails the whole read, and no partial frame is returned.
BusResult<io::SensorFrame> DynamixelBus::read() {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto replies = (*c)->sync_read(MOTOR_BLOCK, BLOCK_BYTES, ids_);
  if (!replies) {
    return io::bus_failure(fmt::format("combined imu+motor sync_read: {}", replies.error().text));
  }
  if (replies->size() != ids_.size()) {
    return std::unexpected(BusError::short_read("sync_read blocks", ids_.size(), replies->size()));
  }
  const Bytes& imu = replies->front().data;
  if (imu.size() != BLOCK_BYTES) {
    return std::unexpected(BusError::short_read("imu block", BLOCK_BYTES, imu.size()));
  }
  const std::span<const std::uint8_t, ft6::PAYLOAD_BYTES> payload(imu.data(), BLOCK_BYTES);
  track_imu_staleness(payload);
  io::SensorFrame frame;
  frame.imu = ft6::decode_imu_sample(imu_filter_, payload);
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const Bytes& block = (*replies)[j + 1].data;
    if (block.size() != BLOCK_BYTES) {
      return std::unexpected(BusError::short_read("motor block", BLOCK_BYTES, block.size()));
    }
    // The block starts at register 124, so offset 2 is the current, 4 the velocity and 8 the
    // position at register 132. The current loses its sign here: only its magnitude is reported.
    frame.currents_ma[j] = std::abs(static_cast<double>(static_cast<std::int16_t>(u16(block, 2))));
    frame.velocities[j] = i32(block, 4) * DYNAMIXEL_VELOCITY_RAD_S_PER_COUNT;
    frame.positions[j] = dynamixel_position_rad(i32(block, 8));
  }
  return frame;
}

// Converts every target before sending anything, so a single NaN or infinite angle rejects the
// whole pose and no joint moves. The goals then go out in one group write.
BusResult<void> DynamixelBus::write_targets(const io::Joints& targets) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  std::vector<dynamixel::WriteRow> rows;
  rows.reserve(io::JOINT_COUNT);
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const auto raw = dynamixel_goal_raw(targets[j]);
    if (!raw) {
      return io::bus_failure(fmt::format("sync_write goal positions: {} target {} is not an angle",
                                         io::JOINT_NAMES[j], targets[j]));
    }
    rows.push_back({DYNAMIXEL_JOINT_IDS[j], le_bytes(*raw, 4)});
  }
  if (auto w = (*c)->sync_write(GOAL_POSITION, rows); !w) {
    return io::bus_failure(fmt::format("sync_write goal positions: {}", w.error().text));
  }
  return {};
}

BusResult<void> DynamixelBus::reboot_servo(std::uint8_t id) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  if (auto r = (*c)->reboot(id); !r) {
    return io::bus_failure(fmt::format("reboot {}: {}", id, r.error().text));
  }
  return {};
}

BusResult<void> DynamixelBus::set_position_gain(std::uint16_t kp) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  struct Gain {
    std::string_view name;
    std::uint16_t address;
    std::uint16_t value;
  };
  const std::array<Gain, 3> gains = {{{"position_p_gain", POSITION_P_GAIN, kp},
                                      {"position_i_gain", POSITION_I_GAIN, 0},
                                      {"position_d_gain", POSITION_D_GAIN, 0}}};
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) {
    for (const Gain& g : gains) {
      if (auto w = (*c)->write(id, g.address, le_bytes(g.value, 2)); !w) {
        return io::bus_failure(fmt::format("{} {} on {}: {}", g.name, g.value, id, w.error().text));
      }
    }
  }
  return {};
}

// --- bring-up and the home action ---

BusResult<std::vector<std::uint8_t>> DynamixelBus::ping_joints() {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  std::vector<std::uint8_t> missing;
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) {
    auto ping = (*c)->ping(id);
    // A transport error means the line itself failed and says nothing about this servo, so the
    // scan ends with an error. Any other ping failure marks the joint as missing.
    if (!ping && is_transport(ping.error())) {
      return io::bus_failure(fmt::format("ping {}: {}", id, ping.error().text));
    }
    if (!answered(ping)) missing.push_back(id);
  }
  return missing;
}

// Reads the register and writes it only when it differs; returns true when a write was made. The
// new value is not read back. Dynamixel servos reject writes to addresses below 64 while torque is
// on, so torque must be off before a correction.
BusResult<bool> DynamixelBus::correct_register(std::uint8_t id, std::string_view name,
                                               std::uint16_t address, std::size_t width,
                                               std::int64_t wanted) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto got = (*c)->read(id, address, static_cast<std::uint16_t>(width));
  if (!got) return io::bus_failure(fmt::format("read {} on {}: {}", name, id, got.error().text));
  if (got->empty()) return std::unexpected(BusError::short_read("register read", 1, 0));
  if (got->size() < width) {
    return std::unexpected(BusError::short_read("register read", width, got->size()));
  }
  const std::int64_t value = signed_le(*got, width);
  if (value == wanted) return false;
  zorl::log::warn(LOG, "correcting motor register",
                  {{"id", id}, {"register", name}, {"got", value}, {"want", wanted}});
  if (auto w = (*c)->write(id, address, le_bytes(wanted, width)); !w) {
    return io::bus_failure(fmt::format("write {} on {}: {}", name, id, w.error().text));
  }
  sleep_(REGISTER_SETTLE);
  return true;
}

// Returns how many registers had to be rewritten, from 0 to 5. The first error ends the check,
// with earlier corrections already written.
BusResult<std::size_t> DynamixelBus::check_servo_registers(std::uint8_t id) {
  std::size_t corrected = 0;
  for (const ByteRegister& r : BYTE_REGISTERS) {
    auto fixed = correct_register(id, r.name, r.address, 1, r.wanted);
    if (!fixed) return std::unexpected(fixed.error());
    corrected += *fixed ? 1 : 0;
  }
  auto fixed = correct_register(id, "homing_offset", HOMING_OFFSET, 4, wanted_homing_offset(id));
  if (!fixed) return std::unexpected(fixed.error());
  return corrected + (*fixed ? 1 : 0);
}

BusResult<std::size_t> DynamixelBus::check_registers() {
  std::size_t corrected = 0;
  for (std::uint8_t id : DYNAMIXEL_JOINT_IDS) {
    auto n = check_servo_registers(id);
    if (!n) return std::unexpected(n.error());
    corrected += *n;
  }
  return corrected;
}

BusResult<bool> DynamixelBus::ping_factory_id() {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto ping = (*c)->ping(DYNAMIXEL_FACTORY_ID);
  if (!ping && is_transport(ping.error())) {
    return io::bus_failure(
        fmt::format("ping factory id {}: {}", DYNAMIXEL_FACTORY_ID, ping.error().text));
  }
  return answered(ping);
}

// Looks for a servo at the factory id, first at the bus speed and then at the factory speed, and
// gives it the joint's id. False means none answered, with the line back at the bus speed. The id
// must be free and only one factory servo connected, since servos sharing an id would answer at
// the same time.
BusResult<bool> DynamixelBus::adopt_replacement(std::uint8_t id) {
  const std::string_view joint = joint_name(id);
  if (joint.empty()) return io::bus_failure(fmt::format("{} is not a joint id", id));

  auto found = ping_factory_id();
  if (!found) return std::unexpected(found.error());
  std::uint32_t found_at = DYNAMIXEL_BAUD;
  if (!*found) {
    if (auto b = set_baud(DYNAMIXEL_FACTORY_BAUD); !b) return std::unexpected(b.error());
    found = ping_factory_id();
    if (!found || !*found) {
      // Back to the bus's own speed whatever the ping said.
      if (auto b = set_baud(DYNAMIXEL_BAUD); !b) return std::unexpected(b.error());
      if (!found) return std::unexpected(found.error());
      return false;
    }
    found_at = DYNAMIXEL_FACTORY_BAUD;
  }
  zorl::log::warn(LOG, "factory-fresh servo on the bus; flashing it as the missing joint",
                  {{"id", id}, {"joint", joint}, {"found_at_baud", found_at}});

  auto flashed = flash_factory_servo(id, joint, found_at);
  if (!flashed) {
    // A failure half-way may leave the line at the factory speed, where the
    // fifteen joints cannot hear it.
    if (client_ && baud_ != DYNAMIXEL_BAUD) (void)set_baud(DYNAMIXEL_BAUD);
    return std::unexpected(flashed.error());
  }
  return true;
}

BusResult<void> DynamixelBus::flash_factory_servo(std::uint8_t id, std::string_view joint,
                                                  std::uint32_t found_at) {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  // The id is changed first, at the speed where the servo was found. From here on it answers only
  // to the new id, which is why the baud write below is addressed to that.
  if (auto w = (*c)->write(DYNAMIXEL_FACTORY_ID, ID_REGISTER, Bytes{id}); !w) {
    return io::bus_failure(
        fmt::format("write id {} on {}: {}", id, DYNAMIXEL_FACTORY_ID, w.error().text));
  }
  sleep_(REGISTER_SETTLE);
  // The servo changes speed before the port does: the command has to reach it at the old speed,
  // and only then can the line follow. A servo found at the bus speed skips this step.
  if (found_at != DYNAMIXEL_BAUD) {
    if (auto w = (*c)->write(id, BAUD_RATE, Bytes{BAUD_RATE_1M}); !w) {
      return io::bus_failure(fmt::format("write baud_rate on {}: {}", id, w.error().text));
    }
    sleep_(REGISTER_SETTLE);
    if (auto b = set_baud(DYNAMIXEL_BAUD); !b) return std::unexpected(b.error());
  }
  auto registers_fixed = check_servo_registers(id);
  if (!registers_fixed) return std::unexpected(registers_fixed.error());

  // set_baud may have replaced the Client since the first fetch, so the pointer is taken again.
  c = client();
  if (!c) return std::unexpected(c.error());
  if (auto r = (*c)->reboot(id); !r) {
    return io::bus_failure(fmt::format("reboot {}: {}", id, r.error().text));
  }
  sleep_(REBOOT_SETTLE);
  auto ping = (*c)->ping(id);
  if (!ping && is_transport(ping.error())) {
    return io::bus_failure(fmt::format("ping {} after reboot: {}", id, ping.error().text));
  }
  if (!answered(ping)) {
    return io::bus_failure(
        fmt::format("servo {} ({}) was flashed but did not come back from its reboot", id, joint));
  }
  auto hardware_error = (*c)->read(id, HARDWARE_ERROR_STATUS, 1);
  if (!hardware_error) {
    return io::bus_failure(
        fmt::format("read hardware_error_status on {}: {}", id, hardware_error.error().text));
  }
  // A hardware error that survives the reboot is logged but does not undo the adoption: the servo
  // already has its id and registers.
  if (!hardware_error->empty() && hardware_error->front() != 0) {
    zorl::log::error(LOG, "replacement servo still reports a hardware error after its reboot",
                     {{"id", id}, {"joint", joint}, {"hardware_error", hardware_error->front()}});
  }
  zorl::log::warn(LOG, "replacement servo adopted",
                  {{"id", id}, {"joint", joint}, {"registers_fixed", *registers_fixed}});
  return {};
}

// Reads just the four position bytes of the joints, without the IMU, so the staleness counters
// stay untouched.
BusResult<io::Joints> DynamixelBus::read_present_positions() {
  auto c = client();
  if (!c) return std::unexpected(c.error());
  auto replies = (*c)->sync_read(PRESENT_POSITION, 4, DYNAMIXEL_JOINT_IDS);
  if (!replies) {
    return io::bus_failure(fmt::format("read present positions: {}", replies.error().text));
  }
  if (replies->size() != io::JOINT_COUNT) {
    return std::unexpected(
        BusError::short_read("present positions", io::JOINT_COUNT, replies->size()));
  }
  io::Joints positions{};
  for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
    const Bytes& data = (*replies)[j].data;
    if (data.size() != 4) {
      return std::unexpected(BusError::short_read("present position", 4, data.size()));
    }
    positions[j] = dynamixel_position_rad(i32(data, 0));
  }
  return positions;
}

// Moves in a straight line per joint from the measured pose and blocks until done. With 1 s and a
// 300 ms step there are 4 writes, at 25, 50 and 75 percent and then the target, taking 1.2 s of
// sleep. A failed write ends the move at the last pose sent.
BusResult<void> DynamixelBus::interpolate_to(const io::Joints& target, zorl::Duration duration,
                                             zorl::Duration step) {
  auto start = read_present_positions();
  if (!start) return std::unexpected(start.error());
  // ceil(duration / step) in whole nanoseconds, so no rounding or overflow of
  // a floating quotient can decide the count; a step of zero or less moves at once.
  std::int64_t steps = 1;
  if (step > zorl::Duration::zero() && duration > step) {
    steps = (duration.count() + step.count() - 1) / step.count();
  }
  for (std::int64_t i = 1; i <= steps; ++i) {
    io::Joints pose = target;
    // The last step sends the target itself rather than an interpolated value, so rounding can't
    // leave the pose slightly off.
    if (i < steps) {
      const double f = static_cast<double>(i) / static_cast<double>(steps);
      for (std::size_t j = 0; j < io::JOINT_COUNT; ++j) {
        pose[j] = (*start)[j] + (target[j] - (*start)[j]) * f;
      }
    }
    if (auto w = write_targets(pose); !w) return w;
    sleep_(step);
  }
  return {};
}

}  // namespace zorl_control::bus
