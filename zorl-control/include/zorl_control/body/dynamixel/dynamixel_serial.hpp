#pragma once
// The serial line of a Dynamixel bus: a device opened raw at a chosen baud
// rate, 8N1, no flow control, held exclusively. Reads and writes wait with
// poll until a deadline, so a transaction's time-out needs no busy-waiting.
//
// The Feetech port cannot serve here: it is fixed at 1,000,000 baud, and a
// factory-fresh Dynamixel servo listens at 57,600.
//
// Owned by one thread at a time; dropping the line closes the device.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "zorl/clock.hpp"

namespace zorl_control::dynamixel {

class SerialLine {
 public:
  // Fails with the system's text, "unsupported baud rate {}", or "Unable to
  // acquire exclusive lock on serial port" when another opener holds it.
  static std::expected<SerialLine, std::string> open(const std::string& path, std::uint32_t baud);

  SerialLine(SerialLine&& other) noexcept;
  SerialLine& operator=(SerialLine&& other) noexcept;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine();

  // Drops everything received and not yet read.
  std::expected<void, std::string> discard_input();
  // Every byte, or the reason it could not go out before the deadline.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes,
                                             zorl::Instant deadline);
  // Waits for bytes until the deadline; 0 bytes means the deadline passed.
  std::expected<std::size_t, std::string> read_some(std::span<std::uint8_t> into,
                                                    zorl::Instant deadline);

 private:
  explicit SerialLine(int fd) : fd_(fd) {}
  void close();

  int fd_ = -1;
};

}  // namespace zorl_control::dynamixel
