// The cost of building and parsing one telemetry Sync Read (fifteen joints and
// the IMU board) beside the time its bytes take on the wire at 1,000,000 baud.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "zorl_control/body/feetech/feetech_packet.hpp"

namespace {

using namespace zorl_control::feetech;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStart = 56;
constexpr std::uint8_t kLength = 15;

Bytes telemetry_ids() {
  Bytes ids{IMU_ID};
  for (std::uint8_t id = 1; id <= 15; ++id) ids.push_back(id);
  return ids;
}

// What the sixteen devices send back, as one byte stream.
Bytes reply_stream(const Bytes& ids) {
  Bytes stream;
  for (std::uint8_t id : ids) {
    const std::uint8_t len = kLength + 2;
    unsigned sum = id + len;
    stream.insert(stream.end(), {0xFF, 0xFF, id, len, 0x00});
    for (std::uint8_t i = 0; i < kLength; ++i) {
      const auto b = static_cast<std::uint8_t>(id * 7 + i);
      stream.push_back(b);
      sum += b;
    }
    stream.push_back(static_cast<std::uint8_t>(~sum));
  }
  return stream;
}

std::size_t wire_bytes() {
  const Bytes ids = telemetry_ids();
  return ids.size() + 8 + reply_stream(ids).size();
}

void sync_read_codec_ours(benchmark::State& state) {
  const Bytes ids = telemetry_ids();
  const Bytes replies = reply_stream(ids);
  Bytes params{kStart, kLength};
  params.insert(params.end(), ids.begin(), ids.end());
  for (auto _ : state) {
    auto request = instruction_packet(BROADCAST_ID, SYNC_READ, params);
    benchmark::DoNotOptimize(request);
    StatusParser parser(kLength + 2);
    std::size_t found = 0;
    for (std::uint8_t b : replies) {
      if (auto packet = parser.push(b)) {
        benchmark::DoNotOptimize(packet->data.data());
        ++found;
      }
    }
    if (found != ids.size()) state.SkipWithError("replies lost");
  }
  state.counters["wire_bytes"] = static_cast<double>(wire_bytes());
}
BENCHMARK(sync_read_codec_ours)->Name("sync_read_codec/ours");

// The same bytes' own time on a 1,000,000 baud line with 8N1 framing.
void sync_read_codec_reference(benchmark::State& state) {
  const double seconds = static_cast<double>(wire_bytes()) * 10 / 1'000'000.0;
  for (auto _ : state) state.SetIterationTime(seconds);
  state.counters["wire_bytes"] = static_cast<double>(wire_bytes());
}
BENCHMARK(sync_read_codec_reference)->Name("sync_read_codec/reference")->UseManualTime();

}  // namespace
