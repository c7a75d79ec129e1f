#pragma once
// A serial device opened raw at 1,000,000 baud, 8N1, no flow control, and held
// exclusively. Reads and writes wait with poll for at most the time-out given,
// so callers notice their millisecond deadlines without busy-waiting.
//
// Owned by one thread at a time; closing happens when the object is dropped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace zorl_control::io {

class SerialPort {
 public:
  // Fails with the system's text, or "Unable to acquire exclusive lock on
  // serial port" when another opener holds the device.
  static std::expected<SerialPort, std::string> open(const std::string& path);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Drops everything received and not yet read.
  std::expected<void, std::string> discard_input();

  // Bytes moved, or nothing when the attempt should simply be retried (the
  // time-out passed, the call would block or was interrupted); a count of 0
  // means the device took or gave nothing although it was ready.
  using Transfer = std::expected<std::optional<std::size_t>, std::string>;
  Transfer write_some(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds timeout);
  Transfer read_some(std::span<std::uint8_t> into, std::chrono::nanoseconds timeout);

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  Transfer transfer(bool reading, std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout);

  int fd_ = -1;
};

}  // namespace zorl_control::io
