#pragma once
// WAV files built byte by byte, for the ride's loader and the player's tests.
#include <cstdint>
#include <string>
#include <string_view>

namespace gaitd::sound::testing_peer {

inline std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return bytes;
}

// One chunk; `size` overrides the size field (to run past the end).
inline std::string chunk(std::string_view id, std::string_view body, std::int64_t size = -1) {
  std::string bytes =
      std::string(id) + le32(size < 0 ? body.size() : static_cast<std::uint32_t>(size));
  bytes += body;
  if (body.size() % 2 == 1) bytes += '\0';
  return bytes;
}

// A 16-byte PCM "fmt " body: mono, 16-bit, at `rate`.
inline std::string fmt_body(std::uint32_t rate) {
  return std::string("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate * 2) +
         std::string("\x02\x00\x10\x00", 4);
}

inline std::string riff(std::string_view chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" +
         std::string(chunks);
}

inline std::string wav(std::uint32_t rate, std::string_view data) {
  return riff(chunk("fmt ", fmt_body(rate)) + chunk("data", data));
}

}  // namespace gaitd::sound::testing_peer
