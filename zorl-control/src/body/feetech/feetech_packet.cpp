/*
 * Builds instruction packets and picks status packets out of a byte stream. Both directions use
 * the inverted low byte of the sum over everything after the two FF bytes. StatusParser keeps
 * unread bytes between calls, and after a bad header or checksum it moves on by a single byte to
 * look for the next start.
 */
#include "zorl_control/body/feetech/feetech_packet.hpp"

#include <algorithm>

namespace zorl_control::feetech {

io::BusResult<InstructionPacket> instruction_packet(std::uint8_t id, std::uint8_t instruction,
                                                    std::span<const std::uint8_t> params) {
  if (params.size() > MAX_PARAMS || id == 255) {
    return io::bus_failure("Feetech invalid ID or packet length");
  }
  // The length counts the instruction and the checksum besides the parameters.
  const auto len = static_cast<std::uint8_t>(params.size() + 2);
  InstructionPacket packet{0xFF, 0xFF, id, len, instruction};
  unsigned sum = id + len + instruction;
  for (std::uint8_t p : params) {
    packet.push_back(p);
    sum += p;
  }
  // For ID 1, length 2 and instruction 1 the sum is 4, so the checksum is FB.
  packet.push_back(static_cast<std::uint8_t>(~sum));
  return packet;
}

void StatusParser::append(std::uint8_t byte) {
  // What is still buffered moves to the front once the end is reached; it is
  // less than one packet, so the room behind it always takes the next byte.
  if (tail_ == buffer_.size()) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), buffer_.end(), buffer_.begin());
    tail_ -= head_;
    head_ = 0;
  }
  buffer_[tail_++] = byte;
}

void StatusParser::drop_first() {
  ++head_;
  ++discarded_;
}

void StatusParser::remove(std::size_t count) {
  head_ += count;
}

std::optional<StatusPacket> StatusParser::push(std::uint8_t byte) {
  append(byte);
  while (buffered() >= 2) {
    if (at(0) != 0xFF || at(1) != 0xFF) {
      drop_first();
      continue;
    }
    if (buffered() < 4) return std::nullopt;
    const std::uint8_t id = at(2);
    const std::uint8_t len = at(3);
    // Length 2 is the least: error byte and checksum. A wrong length is dropped now instead of
    // waiting for bytes that may never come.
    if (id > MAX_DEVICE_ID || len < 2 || (expected_len_ && len != *expected_len_)) {
      drop_first();
      continue;
    }
    const std::size_t size = std::size_t{len} + 4;
    if (buffered() < size) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t i = 2; i < size; ++i) sum += at(i);
    // The checksum is in the sum, so a good packet ends in FF: 01 + 02 + 00 + FC.
    if ((sum & 0xFF) != 0xFF) {
      ++bad_checksums_;
      drop_first();
      continue;
    }
    StatusPacket packet{id, at(4), {}};
    // Data starts after two header bytes, ID, length and error; length 4 gives size 8 and two data
    // bytes.
    packet.data.assign(std::span(buffer_).subspan(head_ + 5, size - 6));
    remove(size);
    return packet;
  }
  return std::nullopt;
}

}  // namespace zorl_control::feetech
