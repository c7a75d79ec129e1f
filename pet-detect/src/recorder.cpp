#include "pet_detect/recorder.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

extern char** environ;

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
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return zorl::fail(system_error(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The device name is one argument of its own: no shell ever sees it.
  std::array<std::string, 11> args = {"arecord", "-D", device, "-f", "S16_LE", "-r",
                                      "16000",   "-c", "1",    "-t", "raw"};
  std::array<char*, 12> argv{};
  for (std::size_t i = 0; i < args.size(); ++i) argv[i] = args[i].data();
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, "arecord", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return zorl::fail(system_error(spawned));
  }
  return Recorder(child, pipe_ends[0]);
}

Recorder::Recorder(Recorder&& other) noexcept
    : child_(std::exchange(other.child_, -1)), output_(std::exchange(other.output_, -1)) {}

Recorder::~Recorder() {
  if (output_ >= 0) ::close(output_);
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

zorl::Result<std::vector<float>> Recorder::read(const std::atomic<bool>& stop) {
  std::array<std::uint8_t, kReadBytes> bytes;
  ssize_t got = -1;
  while (!stop.load(std::memory_order_acquire)) {
    pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, kStopCheckMs);
    if (polled < 0 && errno != EINTR) return zorl::fail(system_error(errno));
    if (polled <= 0) continue;
    got = ::read(output_, bytes.data(), bytes.size());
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
