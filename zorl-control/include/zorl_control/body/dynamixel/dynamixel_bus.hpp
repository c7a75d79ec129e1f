#pragma once
// The robot's joints on Dynamixel XL330 servos: fifteen servos and the IMU
// board (ID 200) on one serial line at 1,000,000 baud, spoken to with
// Protocol 2.0. A `RobotIo` body, plus what bring-up and the home action need:
// pinging the joints, adopting a factory-fresh replacement servo, checking and
// correcting registers, reading present positions and moving to a pose.
//
// Every failure is a `BusError` and leaves the bus usable, except after a
// failed `set_baud`: the bus then has no port, every later operation fails,
// and its owner drops it. One owner thread at a time; operations block for
// their transactions, and the register check and adoption also wait (20 ms
// after each register write, 500 ms after a reboot) through the injected sleep.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl_control/body/dynamixel/dynamixel_client.hpp"
#include "zorl_control/body/ft6_imu.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::bus {

// Bus IDs in JOINT_NAMES order.
inline constexpr std::array<std::uint8_t, io::JOINT_COUNT> DYNAMIXEL_JOINT_IDS = {
    20, 21, 22, 23, 24, 30, 31, 32, 33, 34, 10, 11, 12, 13, 14};
inline constexpr std::uint8_t DYNAMIXEL_IMU_ID = 200;
inline constexpr std::uint8_t DYNAMIXEL_FACTORY_ID = 1;
inline constexpr std::uint32_t DYNAMIXEL_BAUD = 1'000'000;
inline constexpr std::uint32_t DYNAMIXEL_FACTORY_BAUD = 57'600;

inline constexpr double DYNAMIXEL_VELOCITY_RAD_S_PER_COUNT = 0.023980823922402087;

// Raw position to rad: raw 2048 is 0 rad.
double dynamixel_position_rad(std::int32_t raw);
// Rad to a goal position, truncated toward zero; absent for a NaN or infinite
// angle, saturated for one beyond the 32-bit range.
std::optional<std::int32_t> dynamixel_goal_raw(double rad);

class DynamixelBus : public io::RobotIoDefaults {
 public:
  using Sleep = std::function<void(zorl::Duration)>;

  // Opens the port at 1,000,000 baud; sends nothing. Fails with `Port`.
  // Tests hand in a sleep that only records, and a longer time-out so that a
  // loaded machine cannot pass for a silent servo.
  static io::BusResult<DynamixelBus> open(
      const std::string& port, bool fast_sync_read, Sleep sleep = real_sleep,
      zorl::Duration transaction_timeout = dynamixel::TRANSACTION_TIMEOUT);

  // Reopens the same path at `baud`. On failure the bus is left without a port.
  io::BusResult<void> set_baud(std::uint32_t baud);

  // --- RobotIo ---
  io::BusResult<void> set_torque(bool on);
  io::BusResult<io::SlowFrame> read_slow();
  bool reports_effort() const { return true; }
  bool reports_velocity() const { return true; }
  io::BusResult<io::SensorFrame> read();
  io::BusResult<void> write_targets(const io::Joints& targets);
  io::BusResult<void> reboot_servo(std::uint8_t id);
  io::BusResult<void> set_position_gain(std::uint16_t kp);
  bool imu_converged() const { return imu_filter_.accepted > 24; }
  io::ImuStaleCounts imu_stale_counts() const {
    return {imu_stale_blocks_, imu_consecutive_stale_};
  }

  // --- bring-up and the home action ---
  // Joint IDs, in ID-table order, that did not answer a Ping.
  io::BusResult<std::vector<std::uint8_t>> ping_joints();
  // Register writes made on all fifteen joints.
  io::BusResult<std::size_t> check_registers();
  // Registers corrected on one servo (0 to 5).
  io::BusResult<std::size_t> check_servo_registers(std::uint8_t id);
  // True when a factory-fresh servo became joint `id`; false when nothing
  // answers at the factory ID at either baud rate.
  io::BusResult<bool> adopt_replacement(std::uint8_t id);
  io::BusResult<io::Joints> read_present_positions();
  // Straight-line steps from the present pose, one write and one sleep each,
  // the last one the target itself.
  io::BusResult<void> interpolate_to(const io::Joints& target, zorl::Duration duration,
                                     zorl::Duration step);

  static void real_sleep(zorl::Duration d);

 private:
  DynamixelBus(std::string port, dynamixel::Client client, bool fast_sync_read, Sleep sleep,
               zorl::Duration transaction_timeout);
  io::BusResult<dynamixel::Client*> client();
  void track_imu_staleness(std::span<const std::uint8_t, ft6::PAYLOAD_BYTES> block);
  io::BusResult<bool> correct_register(std::uint8_t id, std::string_view name,
                                       std::uint16_t address, std::size_t width,
                                       std::int64_t wanted);
  io::BusResult<bool> ping_factory_id();
  io::BusResult<void> flash_factory_servo(std::uint8_t id, std::string_view joint,
                                          std::uint32_t found_at);

  std::string port_;
  std::array<std::uint8_t, 16> ids_{};
  std::optional<dynamixel::Client> client_;
  std::uint64_t imu_stale_blocks_ = 0;
  std::uint64_t imu_consecutive_stale_ = 0;
  std::optional<std::array<std::uint8_t, ft6::PAYLOAD_BYTES>> last_imu_block_;
  ft6::ImuFilter imu_filter_;
  bool fast_sync_read_ = false;
  std::uint32_t baud_ = DYNAMIXEL_BAUD;
  Sleep sleep_;
  zorl::Duration transaction_timeout_;
};

}  // namespace zorl_control::bus
