#include "pet_detect/recorder.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pet_detect {
namespace {

constexpr std::size_t kReadBytes = 4096;
// How long a read waits before it looks at the stop flag again.
constexpr int kStopCheckMs = 100;

zorl::Error system_error(int error) {
  return zorl::Error(std::strerror(error));
}

}  // namespace

zorl::Result<Recorder> Recorder::start(const std::string& device) {
  // The device name is one argument of its own: no shell ever sees it. The
  // recorder dies with the worker thread that reads it.
  auto child = zorl::ChildProcess::spawn(
      {"arecord", "-D", device, "-f", "S16_LE", "-r", "16000", "-c", "1", "-t", "raw"},
      {.output = zorl::ChildStream::pipe, .die_with_parent = true});
  if (!child) return zorl::fail(child.error().message());
  auto output = child->take_output();
  return Recorder(std::move(*child), std::move(output));
}

zorl::Result<std::vector<float>> Recorder::read(const std::atomic<bool>& stop) {
  std::array<std::uint8_t, kReadBytes> bytes;
  ssize_t got = -1;
  while (!stop.load(std::memory_order_acquire)) {
    pollfd ready{.fd = output_.get(), .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, kStopCheckMs);
    if (polled < 0 && errno != EINTR) return zorl::fail(system_error(errno));
    if (polled <= 0) continue;
    got = ::read(output_.get(), bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (got < 0 && stop.load(std::memory_order_acquire)) return std::vector<float>{};
  if (got < 0) return zorl::fail(system_error(errno));
  if (got == 0) return zorl::fail("arecord stdout closed (EOF)");
  if (got % 2 != 0) return zorl::fail("odd byte count from arecord");
  std::vector<float> samples(static_cast<std::size_t>(got) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    samples[i] = static_cast<float>(value) / 32768.0f;
  }
  return samples;
}

}  // namespace pet_detect
