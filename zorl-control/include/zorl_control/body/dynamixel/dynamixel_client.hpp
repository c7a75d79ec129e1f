#pragma once
// A Dynamixel Protocol 2.0 client over one serial line: Ping, Read, Write,
// Reboot, Sync Read (plain or Fast) and Sync Write, each one transaction with
// a fixed time-out (30 ms on the robot). Every transaction starts by discarding unread input, so
// nothing left from a failed one passes for a reply; packets that are not
// status packets (the request's own echo on a single-wire bus) are skipped.
//
// Failures are values with one text; the client stays usable after any of
// them. One transaction at a time: the client belongs to its bus's thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl_control/body/serial/serial_port.hpp"

namespace zorl_control::dynamixel {

using Bytes = std::vector<std::uint8_t>;

inline constexpr zorl::Duration TRANSACTION_TIMEOUT = std::chrono::milliseconds(30);

struct ClientError {
  enum class Kind {
    Transport,  // the line failed: nothing may have gone out
    Timeout,    // no (complete) reply before the time-out
    Device,     // the device answered with an error
    Reply,      // the reply does not fit the request
  };
  Kind kind;
  std::string text;
};

template <class T>
using ClientResult = std::expected<T, ClientError>;

struct Reply {
  std::uint8_t id = 0;
  Bytes data;

  bool operator==(const Reply&) const = default;
};

struct WriteRow {
  std::uint8_t id = 0;
  Bytes data;
};

class Client {
 public:
  Client(io::SerialPort line, bool fast_sync_read, zorl::Duration timeout = TRANSACTION_TIMEOUT)
      : line_(std::move(line)), fast_(fast_sync_read), timeout_(timeout) {}

  bool fast_sync_read() const { return fast_; }

  // The model number of the device.
  ClientResult<std::uint16_t> ping(std::uint8_t id);
  // The data bytes of the reply, as many as the device sent.
  ClientResult<Bytes> read(std::uint8_t id, std::uint16_t address, std::uint16_t length);
  ClientResult<void> write(std::uint8_t id, std::uint16_t address,
                           std::span<const std::uint8_t> data);
  ClientResult<void> reboot(std::uint8_t id);
  // The replies that came before the time-out, in the order of `ids`; a
  // device that stays silent is simply missing. A device error fails it.
  ClientResult<std::vector<Reply>> sync_read(std::uint16_t address, std::uint16_t length,
                                             std::span<const std::uint8_t> ids);
  // No replies: the devices stay silent on a broadcast.
  ClientResult<void> sync_write(std::uint16_t address, std::span<const WriteRow> rows);

 private:
  ClientResult<zorl::Instant> send(std::uint8_t id, std::uint8_t instruction,
                                   std::span<const std::uint8_t> params);
  ClientResult<Bytes> transact(std::uint8_t id, std::uint8_t instruction,
                               std::span<const std::uint8_t> params);
  ClientResult<std::vector<Reply>> collect_sync(std::span<const std::uint8_t> ids,
                                                zorl::Instant deadline);
  ClientResult<std::vector<Reply>> collect_fast_sync(std::uint16_t length,
                                                     std::span<const std::uint8_t> ids,
                                                     zorl::Instant deadline);

  ClientError timeout(std::uint8_t id) const;

  io::SerialPort line_;
  bool fast_;
  zorl::Duration timeout_;
};

}  // namespace zorl_control::dynamixel
