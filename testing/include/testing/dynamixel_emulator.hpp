#pragma once
// A Dynamixel Protocol 2.0 bus behind a pseudo-terminal, for tests of the
// Dynamixel client and bus: the robot's fifteen XL330 joint servos with their
// registers as the robot wants them, the IMU board at ID 200, and, on request,
// a factory-fresh servo at ID 1.
//
// The bus under test opens `path()` as it would open the robot's UART. Every
// device listens at its own baud rate and hears only requests sent while the
// host's line is set to that rate; the host's rate is read from the terminal
// settings it applied (a pseudo-terminal has no real clock). It is sampled as
// each request arrives, so a host that switches speed waits for its replies
// first, as it must on a real bus.
//
// The emulator speaks the wire format with its own code, so a fault in the
// client's framing or CRC cannot cancel out against it. It runs on a thread of
// its own; every method may be called from the test thread while it runs.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace testing {

class DynamixelEmulator {
 public:
  static constexpr std::uint8_t IMU_ID = 200;
  static constexpr std::uint8_t FACTORY_ID = 1;
  static constexpr std::uint16_t XL330_MODEL = 1200;

  // The robot's bus: joints 10-14, 20-24 and 30-34 at 1,000,000 baud with
  // the wanted registers (homing offset -512 on the knees 13 and 23), present
  // position 2048, 7.4 V and 35 °C, and the IMU board.
  DynamixelEmulator();
  ~DynamixelEmulator();
  DynamixelEmulator(const DynamixelEmulator&) = delete;
  DynamixelEmulator& operator=(const DynamixelEmulator&) = delete;

  // What the bus opens: a link to the terminal of this emulator alone.
  const std::string& path() const;
  // The baud rate the host's line is set to now.
  std::uint32_t host_baud() const;

  // --- devices ---
  // A servo with factory registers at ID 1, listening at `baud`.
  void add_factory_servo(std::uint32_t baud = 57'600);
  void remove(std::uint8_t id);
  bool present(std::uint8_t id) const;
  // The rate the device listens at (its Baud Rate register's meaning).
  std::uint32_t baud_of(std::uint8_t id) const;

  void set_registers(std::uint8_t id, std::uint16_t address, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> registers(std::uint8_t id, std::uint16_t address,
                                      std::size_t length) const;
  // A little-endian value of 1, 2 or 4 bytes.
  void set_value(std::uint8_t id, std::uint16_t address, std::size_t width, std::int64_t value);
  std::int64_t value(std::uint8_t id, std::uint16_t address, std::size_t width) const;
  // The 12-byte block at 124 that the IMU board answers with.
  void set_imu_payload(const std::array<std::uint8_t, 12>& payload);

  // --- knobs ---
  void set_silent(std::uint8_t id, bool silent);
  // The error byte of every status the device sends; with an error number
  // set (low seven bits), writes are not applied.
  void set_error(std::uint8_t id, std::uint8_t error);
  // Writes that touch `address` are answered with `error` and not applied.
  void set_write_error(std::uint8_t id, std::uint16_t address, std::uint8_t error);
  // False: the device stays silent after its next reboot.
  void set_returns_from_reboot(std::uint8_t id, bool returns);
  // Every request comes back on the line before the replies, as on a
  // single-wire bus.
  void set_echo(bool echo);

  // --- what happened ---
  struct Request {
    std::uint32_t baud = 0;  // the host's rate when it came in
    std::uint8_t id = 0;
    std::uint8_t instruction = 0;
    std::vector<std::uint8_t> params;
  };
  std::vector<Request> requests() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing
