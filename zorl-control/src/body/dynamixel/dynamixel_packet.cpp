/*
 * Builds outgoing packets and picks incoming ones out of a byte stream, with both directions
 * sharing the header, CRC and byte stuffing rules. PacketParser takes one byte at a time and keeps
 * unfinished input in buffer_ between calls. Whenever the buffered bytes cannot be a valid packet
 * it gives up the first one and tries again, which is how it finds the next header after noise.
 */
#include "zorl_control/body/dynamixel/dynamixel_packet.hpp"

#include <algorithm>
#include <array>

namespace zorl_control::dynamixel {

namespace {

// Entry i is the CRC of the single byte i. Entry 1 starts as 0x0100, reaches 0x8000 after seven
// shifts and becomes 0x8005 on the eighth.
constexpr std::array<std::uint16_t, 256> crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto CRC_TABLE = crc_table();
constexpr std::array<std::uint8_t, 4> HEADER = {0xFF, 0xFF, 0xFD, 0x00};
constexpr std::size_t HEADER_AND_LENGTH = 7;
// Longer than any reply of 16 devices; a larger length is noise.
constexpr std::size_t MAX_LENGTH = 1024;

std::uint8_t low(std::size_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t high(std::size_t v) {
  return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

bool ends_in_header(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  const std::size_t n = bytes.size();
  return n >= from + 3 && bytes[n - 3] == 0xFF && bytes[n - 2] == 0xFF && bytes[n - 1] == 0xFD;
}

}  // namespace

// Passing an earlier result as crc continues the sum over data that comes in pieces.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ b) & 0xFF]);
  }
  return crc;
}

std::vector<std::uint8_t> packet(std::uint8_t id, std::uint8_t instruction,
                                 std::span<const std::uint8_t> params) {
  std::vector<std::uint8_t> out;
  out.reserve(HEADER_AND_LENGTH + 1 + params.size() + params.size() / 3 + 2);
  for (std::uint8_t b : HEADER) out.push_back(b);
  for (std::uint8_t b : {id, std::uint8_t{0}, std::uint8_t{0}, instruction}) out.push_back(b);
  const std::size_t body = out.size();
  for (std::uint8_t p : params) {
    out.push_back(p);
    // FF FF FD inside the body would look like a new header, so an extra FD follows it. Starting
    // at body - 1 lets the match include the instruction byte, just as the parser does when it
    // removes the stuffing.
    if (ends_in_header(out, body - 1)) out.push_back(0xFD);
  }
  // Counts what follows the length field: instruction, stuffed params and the two CRC bytes still
  // to come. Without params that is 8 - 7 + 2 = 3. It must be filled in before the CRC is taken,
  // which covers it.
  const std::size_t length = out.size() - HEADER_AND_LENGTH + 2;
  out[5] = low(length);
  out[6] = high(length);
  const std::uint16_t crc = crc16(out);
  out.push_back(low(crc));
  out.push_back(high(crc));
  return out;
}

void PacketParser::drop_first() {
  buffer_.erase(buffer_.begin());
}

std::optional<Packet> PacketParser::push(std::uint8_t byte) {
  buffer_.push_back(byte);
  while (!buffer_.empty()) {
    // Comparing only the bytes that have arrived drops noise at once instead of after four bytes.
    const std::size_t have = std::min(buffer_.size(), HEADER.size());
    if (!std::equal(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(have),
                    HEADER.begin())) {
      drop_first();
      continue;
    }
    if (buffer_.size() < HEADER_AND_LENGTH) return std::nullopt;
    const std::size_t length = buffer_[5] | (std::size_t{buffer_[6]} << 8);
    // An instruction and a CRC need at least three bytes. A huge false length would leave the
    // parser waiting and swallowing real replies.
    if (length < 3 || length > MAX_LENGTH) {
      drop_first();
      continue;
    }
    const std::size_t total = HEADER_AND_LENGTH + length;
    if (buffer_.size() < total) return std::nullopt;
    const std::uint16_t crc = crc16(std::span(buffer_).first(total - 2));
    if (low(crc) != buffer_[total - 2] || high(crc) != buffer_[total - 1]) {
      ++bad_crcs_;
      // Only one byte goes, because a real packet may start inside the rejected stretch.
      drop_first();
      continue;
    }
    Packet found{buffer_[4], buffer_[7], {}};
    for (std::size_t i = HEADER_AND_LENGTH + 1; i < total - 2; ++i) {
      const bool stuffing = buffer_[i] == 0xFD && i >= HEADER_AND_LENGTH + 3 &&
                            buffer_[i - 1] == 0xFD && buffer_[i - 2] == 0xFF &&
                            buffer_[i - 3] == 0xFF;
      if (!stuffing) found.params.push_back(buffer_[i]);
    }
    // Bytes behind this packet stay buffered until the next push.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
    return found;
  }
  return std::nullopt;
}

}  // namespace zorl_control::dynamixel
