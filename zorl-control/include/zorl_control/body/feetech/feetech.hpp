#pragma once
// The native Feetech bus transport: the serial port and the three kinds of
// transaction the daemon uses, a unicast read with one reply, a Sync Read with
// one reply per ID and a Sync Write without replies.
//
// Every transaction starts by discarding unread input, so nothing left from a
// failed one can pass for a reply of the next, and ends within its deadline
// (noticed within 2 ms). Failures are `BusError`s (`Bus` and `ShortRead`);
// the port stays usable after any of them. A read-only port refuses every
// instruction but PING, READ and SYNC READ before anything is sent.
//
// One transaction at a time: a port belongs to the thread that owns its bus.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zorl/clock.hpp"
#include "zorl_control/body/bus_error.hpp"
#include "zorl_control/body/feetech/feetech_packet.hpp"
#include "zorl_control/body/feetech/feetech_snapshot.hpp"
#include "zorl_control/body/feetech/sync_read_replies.hpp"
#include "zorl_control/body/serial/serial_port.hpp"

namespace zorl_control::feetech {

using std::chrono::milliseconds;

// The longest a transaction waits in one read or write, and so how late it
// can notice its deadline.
inline constexpr zorl::Duration POLL_SLICE = milliseconds(2);
// A Sync Read that has heard a reply and then finds the line quiet this long
// stops waiting for the IDs still pending.
inline constexpr zorl::Duration SYNC_READ_SILENCE_GAP = milliseconds(2);

struct FeetechPort {
  SyncReadTrace trace;  // of the last Sync Read, rewritten by every one
  zorl::Duration transaction_timeout;
  io::SerialPort port;
  bool read_only = false;
  // Deadlines are measured on this clock; tests hand in one they can move.
  const zorl::Clock* clock = &zorl::MonotonicClock::instance();
  // The last unicast transaction heard bytes that made no whole reply (a
  // failed checksum, stray bytes) or a reply of the wrong length.
  bool unicast_damaged = false;
};

// 30 ms unicast time-out.
io::BusResult<FeetechPort> open_port(const std::string& path,
                                     const zorl::Clock& clock = zorl::MonotonicClock::instance());
// Refuses writes; 40 ms for unicast reads and for every Sync Read.
io::BusResult<FeetechPort> open_read_only(
    const std::string& path, const zorl::Clock& clock = zorl::MonotonicClock::instance());

// Discards pending input, then writes every byte before `deadline`.
io::BusResult<void> send_request(FeetechPort& port, std::span<const std::uint8_t> bytes,
                                 zorl::Instant deadline);

// One request to one device and its reply's data, which must be
// `expected_length` bytes. The request's own echo on the wire is skipped.
io::BusResult<std::vector<std::uint8_t>> transact(FeetechPort& port, std::uint8_t id,
                                                  std::uint8_t instruction,
                                                  std::span<const std::uint8_t> params,
                                                  std::size_t expected_length,
                                                  zorl::Duration timeout);

// READ with the port's time-out; needs 1 <= length <= 253 and start + length <= 256.
io::BusResult<std::vector<std::uint8_t>> read_registers(FeetechPort& port, std::uint8_t id,
                                                        std::uint8_t start, std::uint8_t length);
// READ with a 4 ms time-out and no range check.
io::BusResult<std::vector<std::uint8_t>> read_registers_4ms(FeetechPort& port, std::uint8_t id,
                                                            std::uint8_t start,
                                                            std::uint8_t length);

// One Sync Read of `length` bytes from `start` of every ID (ID 200, when
// named, first). It ends once every ID has answered, at its deadline, or
// when the line has been quiet for SYNC_READ_SILENCE_GAP after a reply with
// IDs still pending, so a corrupted reply does not cost the rest of the
// deadline; the trace's `deadline_exceeded` tells the last two apart. With
// `accept_partial`, a telemetry read (register 56, 15 bytes) that the IMU and
// some joints answered cleanly returns without the others. Always rewrites
// `port.trace`.
io::BusResult<SyncReadResult> sync_read(FeetechPort& port, std::uint8_t start, std::uint8_t length,
                                        std::span<const std::uint8_t> ids, bool accept_partial);

// The same read into `replies`, which afterwards hold every reply that came
// in whole, also when the read failed. Allocates nothing once `replies` and
// the port's trace have held a read of this size, unless it fails.
io::BusResult<void> sync_read_into(FeetechPort& port, std::uint8_t start, std::uint8_t length,
                                   std::span<const std::uint8_t> ids, bool accept_partial,
                                   SyncReadReplies& replies);

// What a failed Sync Read still brought: the replies that came in whole, how
// many status packets were heard, and whether a device refused (a status
// error, an unexpected or duplicate reply), which no repeat mends.
struct KeptReplies {
  SyncReadResult clean;
  std::uint64_t packets = 0;
  bool refused = false;
};

// `sync_read` without partial acceptance that, when it fails, leaves in
// `kept` what did come in, so that a caller may ask the others again.
io::BusResult<SyncReadResult> sync_read_keeping_clean(FeetechPort& port, std::uint8_t start,
                                                      std::uint8_t length,
                                                      std::span<const std::uint8_t> ids,
                                                      KeptReplies& kept);

struct SyncWriteRow {
  std::uint8_t id = 0;
  FixedBytes<MAX_PARAMS> data;
};

// One Sync Write; nothing is read back, so callers confirm by reading.
// Allocates nothing.
io::BusResult<void> sync_write(FeetechPort& port, std::uint8_t start,
                               std::span<const SyncWriteRow> rows);

}  // namespace zorl_control::feetech
