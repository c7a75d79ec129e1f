#pragma once
// The hardware body: exactly one of the two servo buses, chosen once by
// `bus.protocol` when the body is built, after which every operation goes to
// that bus with its arguments unchanged and comes back unchanged. Owns the bus;
// the control thread owns the body.
//
// Written over the two bus types so each bus plugs in where it is built:
// `ServoBodyOf<feetech::FeetechBus, bus::DynamixelBus>` is the daemon's body.
#include <utility>
#include <variant>

#include "zorl/error.hpp"
#include "zorl_control/body/io.hpp"

namespace zorl_control::io {

template <RobotIo FeetechBusT, RobotIo DynamixelBusT>
class ServoBodyOf {
 public:
  explicit ServoBodyOf(FeetechBusT bus) : bus_(std::in_place_index<0>, std::move(bus)) {}
  explicit ServoBodyOf(DynamixelBusT bus) : bus_(std::in_place_index<1>, std::move(bus)) {}

  bool holds_feetech() const { return bus_.index() == 0; }
  // The Dynamixel bus, for what only it offers (the home action); null on Feetech.
  DynamixelBusT* dynamixel() { return std::get_if<1>(&bus_); }

  BusResult<void> set_torque(bool on) {
    return visit([&](auto& b) { return b.set_torque(on); });
  }
  BusResult<SlowFrame> read_slow() {
    return visit([](auto& b) { return b.read_slow(); });
  }
  bool reports_effort() const {
    return visit([](auto& b) { return b.reports_effort(); });
  }
  std::optional<feetech::FeetechSnapshot> feetech_snapshot() const {
    return visit([](auto& b) { return b.feetech_snapshot(); });
  }
  // The tick's form: the native bus fills `out` in place and says so; the
  // Dynamixel bus has no snapshot and empties it.
  bool fill_feetech_snapshot(std::optional<feetech::FeetechSnapshot>& out) const {
    return visit([&](auto& b) {
      if constexpr (requires { b.fill_feetech_snapshot(*out); }) {
        if (!out) out.emplace();
        b.fill_feetech_snapshot(*out);
        return true;
      } else {
        out.reset();
        return false;
      }
    });
  }
  bool reports_velocity() const {
    return visit([](auto& b) { return b.reports_velocity(); });
  }
  const feetech::SyncReadTrace* last_sync_read_trace() const {
    return visit([](auto& b) { return b.last_sync_read_trace(); });
  }
  StaleJoints stale_joints() const {
    return visit([](auto& b) { return b.stale_joints(); });
  }
  std::optional<BodyStatus> status_flags() const {
    return visit([](auto& b) { return b.status_flags(); });
  }
  BusResult<SensorFrame> read() {
    return visit([](auto& b) { return b.read(); });
  }
  // A bring-up read: the bus's own where it has one, else its `read`.
  BusResult<SensorFrame> read_whole() {
    return visit([](auto& b) {
      if constexpr (requires { b.read_whole(); }) {
        return b.read_whole();
      } else {
        return b.read();
      }
    });
  }
  BusResult<void> write_targets(const Joints& targets) {
    return visit([&](auto& b) { return b.write_targets(targets); });
  }
  BusResult<void> reboot_servo(std::uint8_t id) {
    return visit([&](auto& b) { return b.reboot_servo(id); });
  }
  BusResult<void> set_position_gain(std::uint16_t kp) {
    return visit([&](auto& b) { return b.set_position_gain(kp); });
  }
  bool imu_converged() const {
    return visit([](auto& b) { return b.imu_converged(); });
  }
  ImuStaleCounts imu_stale_counts() const {
    return visit([](auto& b) { return b.imu_stale_counts(); });
  }

  // Whether the bus's calibrated limits hold `home`; a bus without limits
  // holds any pose. Bring-up checked the built-in Home only.
  zorl::Result<void> validate_home(const Joints& home) const {
    return visit([&](const auto& b) -> zorl::Result<void> {
      if constexpr (requires { b.calibration().validate(home); }) {
        return b.calibration().validate(home);
      } else {
        return {};
      }
    });
  }

 private:
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), bus_);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), bus_);
  }

  std::variant<FeetechBusT, DynamixelBusT> bus_;
};

}  // namespace zorl_control::io
