/*
 * Turns pings, register reads and writes, and reboots into packets on one line and waits for the
 * devices' status packets. Calls to a single device go through transact, which sends and then
 * feeds received bytes to a fresh PacketParser until that device answers. Group calls go to the
 * broadcast ID: sync_read gathers replies with one of two collectors chosen by fast_, while
 * sync_write waits for no answer. send fixes one deadline that covers both the writing and the
 * wait for replies. Failures come back as ClientError values whose kind tells line trouble from
 * silence and from an error the device reported.
 */
#include "zorl_control/body/dynamixel/dynamixel_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "zorl_control/body/dynamixel/dynamixel_packet.hpp"

namespace zorl_control::dynamixel {

namespace {

using Kind = ClientError::Kind;

std::unexpected<ClientError> failure(Kind kind, std::string text) {
  return std::unexpected(ClientError{kind, std::move(text)});
}

// Low byte first, the order the protocol uses for addresses and lengths: 0x0084 becomes 84 00.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::string_view error_name(std::uint8_t number) {
  switch (number) {
    case 1:
      return "a result fail";
    case 2:
      return "an instruction error";
    case 3:
      return "a crc error";
    case 4:
      return "a data range error";
    case 5:
      return "a data length error";
    case 6:
      return "a data limit error";
    case 7:
      return "an access error";
    default:
      return "an unknown error";
  }
}

// The alert bit (0x80) only says the hardware error register is set; the
// instruction itself went through.
std::optional<ClientError> device_error(std::uint8_t id, std::uint8_t error) {
  // Without the alert bit, 0x80 counts as success and 0x84 is looked up as 4, a data range error.
  // The message prints the unmasked byte, so the alert stays visible there.
  const std::uint8_t number = error & 0x7F;
  if (number == 0) return std::nullopt;
  return ClientError{Kind::Device, fmt::format("id {} answered with {} (0x{:02x})", id,
                                               error_name(number), error)};
}

}  // namespace

ClientError Client::timeout(std::uint8_t id) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count();
  return {Kind::Timeout, fmt::format("no reply from id {} within {} ms", id, ms)};
}

ClientResult<zorl::Instant> Client::send(std::uint8_t id, std::uint8_t instruction,
                                         std::span<const std::uint8_t> params) {
  // Taken before flushing and writing, so time spent sending shortens the wait for the reply.
  const zorl::Instant deadline = zorl::MonotonicClock::instance().now() + timeout_;
  // A late reply to a request that already timed out may still be waiting. It has to go before the
  // new request is written, because transact matches a status by id alone and would take the old
  // one for the new answer.
  if (auto flushed = line_.discard_input(); !flushed) {
    return failure(Kind::Transport, flushed.error());
  }
  const Bytes bytes = packet(id, instruction, params);
  if (auto written = line_.write_all(bytes, deadline); !written) {
    return failure(Kind::Transport, written.error());
  }
  return deadline;
}

// Sends one request and returns the data of the matching status, without its leading error byte. A
// status that carries an error number becomes a Device failure instead.
ClientResult<Bytes> Client::transact(std::uint8_t id, std::uint8_t instruction,
                                     std::span<const std::uint8_t> params) {
  auto deadline = send(id, instruction, params);
  if (!deadline) return std::unexpected(deadline.error());
  PacketParser parser;
  std::array<std::uint8_t, 256> chunk{};
  for (;;) {
    auto n = line_.read_before(chunk, *deadline);
    if (!n) return failure(Kind::Transport, n.error());
    // Zero bytes is how the line reports that the deadline passed.
    if (*n == 0) return std::unexpected(timeout(id));
    for (std::size_t i = 0; i < *n; ++i) {
      auto found = parser.push(chunk[i]);
      // Skips anything that does not answer this request, such as an echo of the request itself or
      // a status from another id. Skipped packets do not extend the deadline.
      if (!found || found->instruction != STATUS || found->id != id) continue;
      if (found->params.empty()) {
        return failure(Kind::Reply, fmt::format("id {} sent a status without its error byte", id));
      }
      if (auto error = device_error(id, found->params[0])) return std::unexpected(*error);
      return Bytes(found->params.begin() + 1, found->params.end());
    }
  }
}

ClientResult<std::uint16_t> Client::ping(std::uint8_t id) {
  auto data = transact(id, PING, {});
  if (!data) return std::unexpected(data.error());
  if (data->size() < 2) {
    return failure(Kind::Reply,
                   fmt::format("id {} answered a ping with {} bytes", id, data->size()));
  }
  // The first two data bytes, low byte first: 06 04 gives 0x0406. Further bytes are ignored.
  return static_cast<std::uint16_t>((*data)[0] | ((*data)[1] << 8));
}

ClientResult<Bytes> Client::read(std::uint8_t id, std::uint16_t address, std::uint16_t length) {
  Bytes params;
  put16(params, address);
  put16(params, length);
  return transact(id, READ, params);
}

// The data's size is not sent separately, since the packet length implies it. Success means a
// status without an error number came back.
ClientResult<void> Client::write(std::uint8_t id, std::uint16_t address,
                                 std::span<const std::uint8_t> data) {
  Bytes params;
  put16(params, address);
  params.insert(params.end(), data.begin(), data.end());
  auto reply = transact(id, WRITE, params);
  if (!reply) return std::unexpected(reply.error());
  return {};
}

ClientResult<void> Client::reboot(std::uint8_t id) {
  auto reply = transact(id, REBOOT, {});
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// The params are address, length and then the ids: address 132, length 4 and ids 1 and 2 give 84
// 00 04 00 01 02. Silent devices do not fail the call, so callers must check which ids came back.
ClientResult<std::vector<Reply>> Client::sync_read(std::uint16_t address, std::uint16_t length,
                                                   std::span<const std::uint8_t> ids) {
  Bytes params;
  put16(params, address);
  put16(params, length);
  params.insert(params.end(), ids.begin(), ids.end());
  auto deadline = send(BROADCAST_ID, fast_ ? FAST_SYNC_READ : SYNC_READ, params);
  if (!deadline) return std::unexpected(deadline.error());
  return fast_ ? collect_fast_sync(length, ids, *deadline) : collect_sync(ids, *deadline);
}

namespace {

// The replies in the order the caller named the devices.
std::vector<Reply> in_request_order(std::span<const std::uint8_t> ids,
                                    std::map<std::uint8_t, Bytes>& got) {
  std::vector<Reply> replies;
  for (std::uint8_t id : ids) {
    // A missing device leaves no placeholder, so the result can be shorter than ids and has to be
    // matched by id, not by position. The data is moved out, which leaves got spent.
    if (auto it = got.find(id); it != got.end()) replies.push_back({id, std::move(it->second)});
  }
  return replies;
}

bool named(std::span<const std::uint8_t> ids, std::uint8_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

ClientResult<std::vector<Reply>> Client::collect_sync(std::span<const std::uint8_t> ids,
                                                      zorl::Instant deadline) {
  std::map<std::uint8_t, Bytes> got;
  PacketParser parser;
  std::array<std::uint8_t, 256> chunk{};
  // Ends as soon as enough distinct devices have answered, without waiting out the deadline.
  while (got.size() < ids.size()) {
    auto n = line_.read_before(chunk, deadline);
    if (!n) return failure(Kind::Transport, n.error());
    // At the deadline the replies gathered so far are returned as a success, whereas transact
    // reports a timeout.
    if (*n == 0) break;
    for (std::size_t i = 0; i < *n; ++i) {
      auto found = parser.push(chunk[i]);
      if (!found || found->instruction != STATUS || found->params.empty()) continue;
      // Strangers and repeats must not count towards ids.size(), or the loop would end before a
      // named device had answered.
      if (!named(ids, found->id) || got.contains(found->id)) continue;
      // One device's error fails the whole read and drops the replies already gathered.
      if (auto error = device_error(found->id, found->params[0])) return std::unexpected(*error);
      got.emplace(found->id, Bytes(found->params.begin() + 1, found->params.end()));
    }
  }
  return in_request_order(ids, got);
}

// One status packet from the broadcast ID carries every device's part:
// error, ID, data and a CRC, the last part's CRC being the packet's own.
ClientResult<std::vector<Reply>> Client::collect_fast_sync(std::uint16_t length,
                                                           std::span<const std::uint8_t> ids,
                                                           zorl::Instant deadline) {
  PacketParser parser;
  std::array<std::uint8_t, 256> chunk{};
  for (;;) {
    auto n = line_.read_before(chunk, deadline);
    if (!n) return failure(Kind::Transport, n.error());
    if (*n == 0) return std::vector<Reply>{};
    for (std::size_t i = 0; i < *n; ++i) {
      auto found = parser.push(chunk[i]);
      if (!found || found->instruction != STATUS || found->id != BROADCAST_ID) continue;
      // Error byte, ID and a two-byte CRC add four to the data. The parser has already removed the
      // last CRC, so the params are two bytes short of whole parts: with length 4 and two devices,
      // 14 + 2 = 16 splits into two parts of 8.
      const std::size_t part = std::size_t{length} + 4;
      const Bytes& p = found->params;
      if ((p.size() + 2) % part != 0) {
        return failure(Kind::Reply, fmt::format("fast sync read reply of {} bytes does not split "
                                                "into parts of {}",
                                                p.size(), length));
      }
      std::map<std::uint8_t, Bytes> got;
      // The bound allows for the last part's missing CRC: with 14 bytes and parts of 8, at = 8
      // still passes because 8 + 8 - 2 = 14. The CRCs between parts are stepped over, as the
      // packet's own CRC already covered them.
      for (std::size_t at = 0; at + part - 2 <= p.size(); at += part) {
        const std::uint8_t id = p[at + 1];
        if (auto error = device_error(id, p[at])) return std::unexpected(*error);
        if (!named(ids, id) || got.contains(id)) continue;
        got.emplace(id, Bytes(p.begin() + static_cast<std::ptrdiff_t>(at + 2),
                              p.begin() + static_cast<std::ptrdiff_t>(at + 2 + length)));
      }
      return in_request_order(ids, got);
    }
  }
}

ClientResult<void> Client::sync_write(std::uint16_t address, std::span<const WriteRow> rows) {
  if (rows.empty()) return failure(Kind::Reply, "sync write without rows");
  const std::size_t width = rows.front().data.size();
  Bytes params;
  put16(params, address);
  put16(params, static_cast<std::uint16_t>(width));
  for (const WriteRow& row : rows) {
    // The width is sent once for all rows, so a row of another size would shift every row after
    // it. Nothing has been sent yet when a row is refused.
    if (row.data.size() != width) return failure(Kind::Reply, "sync write rows differ in width");
    params.push_back(row.id);
    params.insert(params.end(), row.data.begin(), row.data.end());
  }
  // No status is awaited, so success means only that the line took the bytes, not that a device
  // applied them.
  auto deadline = send(BROADCAST_ID, SYNC_WRITE, params);
  if (!deadline) return std::unexpected(deadline.error());
  return {};
}

}  // namespace zorl_control::dynamixel
