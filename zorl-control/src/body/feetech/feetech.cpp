/*
 * Runs request and reply exchanges with the devices on one serial bus: single-device transactions,
 * Sync Reads answered by many devices, and Sync Writes with no reply. Requests go out through
 * send_request, which refuses write instructions on a read-only port, drops old input and writes
 * in slices until a deadline; that same deadline then bounds the wait for replies. A SyncReadRun
 * tracks one Sync Read, ticking off pending IDs as the parser yields packets. Its trace and the
 * unicast damage flag live in the port and are overwritten by later exchanges, so read them before
 * starting the next one.
 */
#include "zorl_control/body/feetech/feetech.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace zorl_control::feetech {

namespace {

using io::bus_failure;
using io::BusError;
using io::BusResult;

constexpr std::uint32_t kBaud = 1'000'000;
// These limits cover a whole exchange, sending included, because the deadline is fixed before the
// request is written.
constexpr zorl::Duration kNormalTimeout = milliseconds(30);
constexpr zorl::Duration kReadOnlyTimeout = milliseconds(40);
constexpr zorl::Duration kShortTimeout = milliseconds(4);
constexpr zorl::Duration kTelemetryDeadline = milliseconds(20);
constexpr zorl::Duration kReadbackDeadline = milliseconds(10);
constexpr std::uint8_t kTelemetryRegister = 56;
constexpr std::uint8_t kTelemetryLength = 15;
constexpr std::size_t kChunk = 256;

// How long the next read or write may wait: the time left, at most 2 ms;
// nothing once the deadline has passed.
std::optional<zorl::Duration> wait_slice(const FeetechPort& port, zorl::Instant deadline) {
  const zorl::Duration remaining = deadline - port.clock->now();
  if (remaining <= zorl::Duration::zero()) return std::nullopt;
  return std::min(remaining, POLL_SLICE);
}

// The port keeps a pointer to the clock, not a copy, so the clock must outlive the port.
BusResult<FeetechPort> open_with(const std::string& path, const zorl::Clock& clock,
                                 bool read_only) {
  auto serial = io::SerialPort::open(path, kBaud);
  if (!serial) return bus_failure(serial.error());
  return FeetechPort{SyncReadTrace{}, read_only ? kReadOnlyTimeout : kNormalTimeout,
                     std::move(*serial), read_only, &clock};
}

// The instruction sits at index 4, behind two header bytes, the ID and the length. It is a list of
// permitted instructions, so a new one is refused on a read-only port until it is added here.
bool allowed_on_read_only(std::span<const std::uint8_t> packet) {
  if (packet.size() < 5) return false;
  const std::uint8_t instruction = packet[4];
  return instruction == PING || instruction == READ || instruction == SYNC_READ;
}

bool is_short(const BusError& error) {
  return std::holds_alternative<BusError::ShortRead>(error.kind());
}

std::string id_list(std::span<const std::uint8_t> ids) {
  return fmt::format("[{}]", fmt::join(ids, ", "));
}

// The first matching rule wins. On a normal port, 15 IDs at 56/15 get 20 ms, 15 IDs at 42/2 get 10
// ms, but 14 IDs at 42/2 fall through to 4 ms. A read-only port uses its own 40 ms for every
// address.
zorl::Duration sync_read_deadline(const FeetechPort& port, std::uint8_t start, std::uint8_t length,
                                  std::size_t id_count) {
  if (port.read_only) return port.transaction_timeout;
  if (start == kTelemetryRegister) return kTelemetryDeadline;
  if (id_count == 15 && ((start == 40 && length == 1) || (start == 42 && length == 2))) {
    return kReadbackDeadline;
  }
  return kShortTimeout;
}

bool valid_sync_read(std::uint8_t start, std::uint8_t length, std::span<const std::uint8_t> ids) {
  if (length < 1 || length > MAX_PARAMS || ids.empty() || ids.size() > 251) return false;
  // The sum is computed as int, so it cannot wrap: 241 + 15 = 256 still passes, as the last
  // register touched is 255, while 242 + 15 is refused.
  if (start + length > 256) return false;
  std::array<bool, 256> seen{};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::uint8_t id = ids[i];
    if (id > MAX_DEVICE_ID || seen[id]) return false;
    // The IMU may be left out, but if it is asked for it has to be the first ID in the request.
    if (id == IMU_ID && i != 0) return false;
    seen[id] = true;
  }
  return true;
}

// The bookkeeping of one Sync Read; writes the port's trace on every way out.
class SyncReadRun {
 public:
  // Runs before the IDs are validated. That works because an 8-bit ID can always index the 256
  // entries of pending_.
  SyncReadRun(FeetechPort& port, std::uint8_t start, std::uint8_t length,
              std::span<const std::uint8_t> ids, SyncReadReplies& result)
      : port_(port),
        start_(start),
        length_(length),
        started_(port.clock->now()),
        deadline_(started_ + sync_read_deadline(port, start, length, ids.size())),
        parser_(static_cast<std::uint8_t>(length + 2)),
        result_(result) {
    result_.start(length, ids.size());
    for (std::uint8_t id : ids) {
      // A repeated ID counts once, which keeps pending_count_ equal to the number of true entries
      // in pending_.
      if (!pending_[id]) ++pending_count_;
      pending_[id] = true;
    }
  }

  // What came in beside the replies.
  std::uint64_t packets() const { return packets_; }
  // True when the first error was an unexpected or duplicate reply or a device status error. A
  // reply of the wrong size does not count, nor do timeouts and bad checksums, which never reach
  // first_error_.
  bool refused() const { return first_error_ && !is_short(*first_error_); }

  // Takes the same IDs as the constructor. Each return goes through finish, so the port's trace
  // describes this run even when the request was invalid or never sent.
  BusResult<void> run(std::span<const std::uint8_t> ids, bool accept_partial) {
    if (!valid_sync_read(start_, length_, ids)) {
      return finish(bus_failure("invalid Feetech Sync Read address/length/ID order"));
    }
    FixedBytes<MAX_PARAMS> params{start_, length_};
    for (std::uint8_t id : ids) params.push_back(id);
    auto packet = instruction_packet(BROADCAST_ID, SYNC_READ, params);
    if (!packet) return finish(std::unexpected(packet.error()));
    if (auto sent = send_request(port_, *packet, deadline_); !sent) {
      return finish(std::unexpected(sent.error()));
    }
    // Set only after the whole request is written. Until then the IDs in the trace are pending
    // because nobody was asked, not because a device failed to answer.
    request_sent_ = true;

    std::array<std::uint8_t, kChunk> chunk;
    while (auto wait = time_to_wait()) {
      auto got = port_.port.read_some(chunk, *wait);
      if (!got) return finish(bus_failure(got.error()));
      // No data within this slice is not a failure; time_to_wait decides whether to go on.
      if (!*got || **got == 0) continue;
      last_byte_at_ = port_.clock->now();
      // Data picked up at or past the deadline rules out accepting a partial result, though a
      // complete set is still reported as complete but late.
      if (last_byte_at_ >= deadline_) late_read_ = true;
      rx_bytes_ += **got;
      for (std::size_t i = 0; i < **got; ++i) {
        auto reply = parser_.push(chunk[i]);
        if (!reply) continue;
        heard_packet_ = true;
        ++packets_;
        take(*reply);
        // Ends as soon as the last pending ID is served, without waiting for the deadline. Bytes
        // left in the chunk are not parsed.
        if (pending_count_ == 0) return finish(complete());
      }
    }
    return finish(incomplete(accept_partial));
  }

 private:
  // A status packet came in, or one that failed its checksum.
  bool heard_reply() const { return heard_packet_ || parser_.bad_checksums() > 0; }

  // How long the next read may wait: up to the deadline, in slices of 2 ms,
  // and once a reply has been heard, no longer than the silence gap after
  // the last byte. Nothing once the deadline or the gap has passed: devices
  // answer back to back, so after a reply the quiet line says that the
  // missing ones are not coming (their replies were corrupted or never sent).
  std::optional<zorl::Duration> time_to_wait() const {
    auto slice = wait_slice(port_, deadline_);
    if (!slice || !heard_reply()) return slice;
    // Measured from the last byte, not the last packet, so a reply still arriving keeps the gap
    // open. last_byte_at_ is already set here, since heard_reply needs bytes to have been parsed.
    const zorl::Duration quiet_left = last_byte_at_ + SYNC_READ_SILENCE_GAP - port_.clock->now();
    if (quiet_left <= zorl::Duration::zero()) return std::nullopt;
    return std::min(*slice, quiet_left);
  }

  // Only a reply from a pending ID, with no error and the requested length, is stored. The others
  // leave the ID pending and are remembered, while the run goes on collecting the remaining
  // devices.
  void take(const StatusPacket& reply) {
    if (!pending_[reply.id]) {
      remember(bus_failure(
          fmt::format("unexpected/duplicate Feetech Sync Read reply from ID {}", reply.id)));
    } else if (reply.error != 0) {
      remember(bus_failure(
          fmt::format("Feetech ID {} Sync Read status error 0x{:02x}", reply.id, reply.error)));
    } else if (reply.data.size() != length_) {
      remember(std::unexpected(
          BusError::short_read("Feetech Sync Read status", length_, reply.data.size())));
    } else {
      // Clearing the entry is also what exposes duplicates: a second reply from this ID finds it
      // no longer pending.
      pending_[reply.id] = false;
      --pending_count_;
      result_.store(reply.id, reply.data);
    }
  }

  // Keeps the first error and drops later ones, so the caller sees what went wrong first.
  void remember(std::unexpected<BusError> error) {
    if (!first_error_) first_error_ = std::move(error.error());
  }

  // Having every reply is not enough for success. A stray reply or a checksum error during the run
  // still fails it, and so does finishing at or after the deadline. The replies stored so far stay
  // in the result either way.
  BusResult<void> complete() {
    if (first_error_) return std::unexpected(*first_error_);
    if (parser_.bad_checksums() > 0) return bus_failure("Feetech Sync Read checksum error");
    if (port_.clock->now() < deadline_) return {};
    complete_but_late_ = true;
    return bus_failure("Feetech Sync Read complete but transaction deadline exceeded");
  }

  // The deadline or the silence gap ended the read with IDs pending.
  BusResult<void> incomplete(bool accept_partial) {
    if (first_error_) return std::unexpected(*first_error_);
    // A partial result passes only for the 56/15 telemetry block, with the IMU's reply present and
    // a line without damage: no bad checksum, no discarded byte, no late data. Missing joints then
    // mean silence rather than corruption, and the trace lists them.
    if (accept_partial && start_ == kTelemetryRegister && length_ == kTelemetryLength &&
        result_.contains(IMU_ID) && parser_.bad_checksums() == 0 && parser_.discarded() == 0 &&
        !late_read_) {
      partial_received_ = true;
      return {};
    }
    std::vector<std::uint8_t> missing;
    list_pending(missing);
    return bus_failure(fmt::format("Feetech Sync Read {}; missing IDs {}",
                                   parser_.bad_checksums() > 0 ? "checksum error" : "timeout",
                                   id_list(missing)));
  }

  // Ascending; keeps the list's room.
  void list_pending(std::vector<std::uint8_t>& out) const {
    out.clear();
    for (std::size_t id = 0; id < pending_.size(); ++id) {
      if (pending_[id]) out.push_back(static_cast<std::uint8_t>(id));
    }
  }

  // Fills the trace and hands the outcome back unchanged. Missing IDs are those still pending,
  // which includes devices that answered with an error or the wrong length.
  BusResult<void> finish(BusResult<void> outcome) {
    const zorl::Instant ended = port_.clock->now();
    SyncReadTrace& trace = port_.trace;
    trace.address = start_;
    trace.length = length_;
    list_pending(trace.missing_ids);
    trace.bad_checksums = parser_.bad_checksums();
    trace.discarded = parser_.discarded();
    // A negative difference is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    trace.elapsed_us = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(ended - started_).count()));
    trace.rx_bytes = rx_bytes_;
    trace.deadline_exceeded = ended >= deadline_;
    trace.complete_but_late = complete_but_late_;
    trace.request_sent = request_sent_;
    trace.partial_received = partial_received_;
    return outcome;
  }

  FeetechPort& port_;
  const std::uint8_t start_;
  const std::uint8_t length_;
  // Must stay declared before deadline_, because members are initialized in declaration order and
  // deadline_ is computed from it.
  const zorl::Instant started_;
  const zorl::Instant deadline_;
  std::array<bool, 256> pending_{};
  std::size_t pending_count_ = 0;
  StatusParser parser_;
  SyncReadReplies& result_;
  std::optional<BusError> first_error_;
  std::uint64_t rx_bytes_ = 0;
  zorl::Instant last_byte_at_{};
  bool heard_packet_ = false;
  std::uint64_t packets_ = 0;
  bool request_sent_ = false;
  bool late_read_ = false;
  bool complete_but_late_ = false;
  bool partial_received_ = false;
};

}  // namespace

BusResult<FeetechPort> open_port(const std::string& path, const zorl::Clock& clock) {
  return open_with(path, clock, false);
}

BusResult<FeetechPort> open_read_only(const std::string& path, const zorl::Clock& clock) {
  return open_with(path, clock, true);
}

// Returns once all bytes are handed over or the deadline has passed. On failure part of the
// request may already be on the line.
BusResult<void> send_request(FeetechPort& port, std::span<const std::uint8_t> bytes,
                             zorl::Instant deadline) {
  if (port.read_only && !allowed_on_read_only(bytes)) {
    return bus_failure("read-only motor bus: write instruction refused");
  }
  // Leftovers of an earlier exchange, such as a reply that came after its timeout, would otherwise
  // be parsed as the answer to this request.
  if (auto flushed = port.port.discard_input(); !flushed) return bus_failure(flushed.error());
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto slice = wait_slice(port, deadline);
    if (!slice) return bus_failure("Feetech transaction deadline exceeded");
    auto sent = port.port.write_some(bytes.subspan(written), *slice);
    if (!sent) return bus_failure(sent.error());
    // An empty result means the slice ran out, so the write is tried again. A write that reports
    // zero bytes is an error instead, as retrying it could spin without progress.
    if (!*sent) continue;
    if (**sent == 0) return bus_failure("Feetech request write returned zero");
    written += **sent;
  }
  return {};
}

// Sends one request and waits for the reply of that ID, skipping packets from others. The timeout
// spans both sending and receiving. Returns the reply's data bytes without ID, error byte or
// checksum.
BusResult<std::vector<std::uint8_t>> transact(FeetechPort& port, std::uint8_t id,
                                              std::uint8_t instruction,
                                              std::span<const std::uint8_t> params,
                                              std::size_t expected_length, zorl::Duration timeout) {
  if (id == BROADCAST_ID || id == 255) return bus_failure("unicast reply required");
  auto packet = instruction_packet(id, instruction, params);
  if (!packet) return std::unexpected(packet.error());
  const zorl::Instant deadline = port.clock->now() + timeout;
  if (auto sent = send_request(port, *packet, deadline); !sent)
    return std::unexpected(sent.error());

  StatusParser parser;
  // Cleared once the request is out, then set again only for a reply of the wrong length or a
  // timeout with corrupt bytes. A device's own status error leaves it false, since that reply
  // arrived intact.
  port.unicast_damaged = false;
  std::uint8_t byte = 0;
  while (auto slice = wait_slice(port, deadline)) {
    // Reads a single byte at a time, so nothing behind the wanted reply is consumed.
    auto got = port.port.read_some({&byte, 1}, *slice);
    if (!got) return bus_failure(got.error());
    if (!*got || **got == 0) continue;
    auto reply = parser.push(byte);
    if (!reply || reply->id != id) continue;
    // A shared line can return our own request, which parses like a status packet: its instruction
    // stands where the error byte would be and its parameters look like data. For a READ of 56/15
    // the echo shows READ as error and 56, 15 as data. Without this test it would be reported as a
    // device error.
    const bool echo = reply->error == instruction && std::ranges::equal(reply->data, params);
    if (echo) continue;
    if (reply->error != 0) {
      return bus_failure(fmt::format("Feetech ID {} status error 0x{:02x}", id, reply->error));
    }
    if (reply->data.size() != expected_length) {
      port.unicast_damaged = true;
      return std::unexpected(
          BusError::short_read("Feetech status", expected_length, reply->data.size()));
    }
    return std::vector<std::uint8_t>(reply->data.begin(), reply->data.end());
  }
  // Tells a garbled answer from silence: with no bad checksum and no discarded byte, the flag
  // stays false.
  port.unicast_damaged = parser.bad_checksums() > 0 || parser.discarded() > 0;
  return bus_failure(fmt::format("Feetech ID {} response timeout", id));
}

// The range is checked before anything is sent. The port's own timeout applies, 30 ms normally and
// 40 ms on a read-only port.
BusResult<std::vector<std::uint8_t>> read_registers(FeetechPort& port, std::uint8_t id,
                                                    std::uint8_t start, std::uint8_t length) {
  if (length < 1 || length > MAX_PARAMS || start + length > 256) {
    return bus_failure("invalid Feetech register range");
  }
  const std::array<std::uint8_t, 2> params{start, length};
  return transact(port, id, READ, params, length, port.transaction_timeout);
}

// The same exchange with a fixed 4 ms limit, which also replaces the longer timeout of a read-only
// port.
BusResult<std::vector<std::uint8_t>> read_registers_4ms(FeetechPort& port, std::uint8_t id,
                                                        std::uint8_t start, std::uint8_t length) {
  const std::array<std::uint8_t, 2> params{start, length};
  return transact(port, id, READ, params, length, kShortTimeout);
}

// Fills the caller's replies, so the object can be reused between cycles. After a failure it may
// still hold the replies accepted before the run ended.
BusResult<void> sync_read_into(FeetechPort& port, std::uint8_t start, std::uint8_t length,
                               std::span<const std::uint8_t> ids, bool accept_partial,
                               SyncReadReplies& replies) {
  return SyncReadRun(port, start, length, ids, replies).run(ids, accept_partial);
}

BusResult<SyncReadResult> sync_read(FeetechPort& port, std::uint8_t start, std::uint8_t length,
                                    std::span<const std::uint8_t> ids, bool accept_partial) {
  SyncReadReplies replies;
  if (auto read = sync_read_into(port, start, length, ids, accept_partial, replies); !read) {
    return std::unexpected(read.error());
  }
  return replies.by_id();
}

// Like a full sync_read, but a failure also hands over the good replies received, the packet count
// and whether the run was refused. kept is written only on failure; after success it holds
// whatever it held before.
BusResult<SyncReadResult> sync_read_keeping_clean(FeetechPort& port, std::uint8_t start,
                                                  std::uint8_t length,
                                                  std::span<const std::uint8_t> ids,
                                                  KeptReplies& kept) {
  SyncReadReplies replies;
  SyncReadRun run(port, start, length, ids, replies);
  if (auto read = run.run(ids, false); !read) {
    kept = {replies.by_id(), run.packets(), run.refused()};
    return std::unexpected(read.error());
  }
  return replies.by_id();
}

// One request carries rows of equal width, each as its ID followed by its data. For 15 rows of 2
// bytes that makes 2 + 15 × 3 = 47 parameter bytes. No reply is awaited, so success means only
// that the bytes were written.
BusResult<void> sync_write(FeetechPort& port, std::uint8_t start,
                           std::span<const SyncWriteRow> rows) {
  if (rows.empty()) return bus_failure("empty sync write");
  const std::size_t width = rows.front().data.size();
  if (width == 0 || start + width > 256) return bus_failure("invalid sync write width");
  std::array<bool, 256> seen{};
  FixedBytes<MAX_PARAMS> params{start, static_cast<std::uint8_t>(width)};
  bool fits = true;
  for (const SyncWriteRow& row : rows) {
    // The IMU cannot be a target. The ID is compared with BROADCAST_ID to keep out 254 and 255 as
    // well.
    if (row.id == IMU_ID || row.id >= BROADCAST_ID || seen[row.id] || row.data.size() != width) {
      return bus_failure("invalid/duplicate sync write ID or mismatched row length");
    }
    seen[row.id] = true;
    // Once a byte has not fitted, the && skips all later pushes, so no shorter row can slip in
    // behind a cut one.
    fits = fits && params.push_back(row.id);
    for (std::uint8_t byte : row.data) fits = fits && params.push_back(byte);
  }
  // Past 253 bytes: the packet's own refusal.
  if (!fits) return bus_failure("Feetech invalid ID or packet length");
  auto packet = instruction_packet(BROADCAST_ID, SYNC_WRITE, params);
  if (!packet) return std::unexpected(packet.error());
  return send_request(port, *packet, port.clock->now() + kShortTimeout);
}

}  // namespace zorl_control::feetech
