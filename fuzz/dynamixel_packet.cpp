// Bytes from the servo bus are outside input: whatever arrives, the parser
// finds only packets whose CRC holds, and each one it finds frames again to
// the same packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zorl_control/body/dynamixel/dynamixel_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorl_control::dynamixel;
  PacketParser parser;
  for (size_t i = 0; i < size; ++i) {
    const auto found = parser.push(data[i]);
    if (!found) continue;
    PacketParser again;
    std::optional<Packet> round_trip;
    for (std::uint8_t b : packet(found->id, found->instruction, found->params)) {
      round_trip = again.push(b);
    }
    if (round_trip != found) std::abort();
  }
  return 0;
}
