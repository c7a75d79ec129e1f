#pragma once
// A serial device opened raw at a chosen baud rate, 8N1, no flow control, and
// held exclusively: the one port under both servo buses (the native Feetech
// bus at 1,000,000 baud; the Dynamixel bus at whatever rate its servos
// listen, 57,600 for a factory-fresh one). Reads and writes wait with poll,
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

#include "zorl/clock.hpp"

namespace zorl_control::io {

class SerialPort {
 public:
  // Fails with the system's text, "unsupported baud rate {}", or "Unable to
  // acquire exclusive lock on serial port" when another opener holds the
  // device.
  static std::expected<SerialPort, std::string> open(const std::string& path, std::uint32_t baud);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Drops everything received and not yet read.
  std::expected<void, std::string> discard_input();

  // One wait of at most `timeout`, then one transfer. Bytes moved, or
  // nothing when the attempt should simply be retried (the time-out passed,
  // the call would block or was interrupted); a count of 0 means the device
  // took or gave nothing although it was ready.
  using Transfer = std::expected<std::optional<std::size_t>, std::string>;
  Transfer write_some(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds timeout);
  Transfer read_some(std::span<std::uint8_t> into, std::chrono::nanoseconds timeout);

  // Until a deadline on the monotonic clock. Every byte, or "write timed
  // out" / "write returned zero" / the system's text.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes,
                                             zorl::Instant deadline);
  // The first bytes that come; 0 bytes means the deadline passed. A ready
  // line that gives nothing fails with "serial line hung up".
  std::expected<std::size_t, std::string> read_before(std::span<std::uint8_t> into,
                                                      zorl::Instant deadline);

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  Transfer transfer(bool reading, std::span<std::uint8_t> buffer, std::chrono::nanoseconds timeout);
  void close();

  int fd_ = -1;
};

}  // namespace zorl_control::io
