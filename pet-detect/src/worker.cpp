/*
 * Runs the recorder, the detector and the gate on one thread and restarts the recorder after
 * failures. spawn_worker builds the detector and the handle, then starts worker_main, which calls
 * record once per recorder run. The detector and the gate outlive the single runs, so their state
 * carries across a restart. The stop flag and the channels live in the handle, which therefore has
 * to outlast the thread.
 */
#include "pet_detect/worker.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "pet_detect/recorder.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/log.hpp"

namespace pet_detect {
namespace {

using namespace std::chrono_literals;

constexpr auto kLongRun = 5s;
constexpr std::uint32_t kQuietFrom = 5;
constexpr auto kWaitSlice = 100ms;

// One recorder run. Fails with the text of the failure that ended it; a
// closed receiver or the stop flag end it without one.
zorl::Result<void> record(Detector& detector, LevelGate& gate, const WorkerLinks& links) {
  auto recorder = Recorder::start(links.device);
  if (!recorder) return std::unexpected(recorder.error());
  while (!links.stop.load(std::memory_order_acquire)) {
    auto samples = recorder->read(links.stop);
    if (!samples) return std::unexpected(samples.error());
    // Forcing comes from the samples before these, since the gate is fed only afterwards. That
    // order also gives the gate the petting state that already includes these samples.
    auto events = classify(detector, *samples, gate.forcing());
    if (!events) return std::unexpected(events.error());
    for (const PetEvent event : *events) {
      if (!links.petting.send(event)) return {};
    }
    for (const SoundClass sound : gate.feed(*samples, detector.petting())) {
      if (!links.ambient.send(sound)) return {};
    }
  }
  return {};
}

bool sliced_pause(const std::atomic<bool>& stop, std::chrono::milliseconds delay) {
  for (auto left = std::chrono::milliseconds(delay); left > 0ms; left -= kWaitSlice) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, kWaitSlice));
    if (stop.load(std::memory_order_acquire)) return false;
  }
  return true;
}

}  // namespace

// Failure 1 waits 0.25 s, failure 2 0.5 s and failure 7 16 s; failure 8 would give 32 s and is cut
// to 30 s. Limiting the doublings to 7 also keeps the shift in range for large counts.
std::chrono::milliseconds restart_delay(std::uint32_t quick_failures) {
  if (quick_failures == 0) return 0ms;
  const std::uint32_t doublings = std::min<std::uint32_t>(quick_failures - 1, 7);
  return std::min<std::chrono::milliseconds>(250ms * (1u << doublings), 30s);
}

void worker_main(Detector& detector, const WorkerLinks& links) {
  LevelGate gate;
  std::uint32_t quick_failures = 0;
  while (!links.stop.load(std::memory_order_acquire)) {
    const auto started = std::chrono::steady_clock::now();
    const auto run = record(detector, gate, links);
    if (!run) {
      // The count is raised only further down, so the first five quick failures in a row are
      // warnings and later ones are debug lines.
      const auto level =
          quick_failures < kQuietFrom ? zorl::log::Level::warn : zorl::log::Level::debug;
      zorl::log::write(level, worker_log_target, "pet worker: restarting arecord",
                       {{"error", run.error().text}});
    } else if (!links.stop.load(std::memory_order_acquire)) {
      return;  // a receiver is gone: nobody listens any more
    }
    // A run of 5 s or more clears the count and restarts without a delay, even if it failed.
    if (std::chrono::steady_clock::now() - started >= kLongRun) {
      quick_failures = 0;
      continue;
    }
    const auto delay = restart_delay(++quick_failures);
    if (quick_failures == kQuietFrom) {
      zorl::log::warn(
          worker_log_target, "pet worker: the mic will not stay up — retrying quietly from here",
          {{"device", links.device}, {"backoff", fmt::format("{}s", delay.count() / 1000.0)}});
    }
    if (!links.pause(delay)) return;
  }
}

// The thread works on references to this object's members, so it must be joined before they are
// destroyed. If the thread never started there is nothing to join.
PetDetector::~PetDetector() {
  petting_.close();
  ambient_.close();
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

zorl::Result<std::unique_ptr<PetDetector>> spawn_worker(const PetWorkerConfig& config) {
  auto detector =
      Detector::create(config.model, kWorkerHop, config.enter_threshold, config.exit_threshold);
  if (!detector) return std::unexpected(detector.error());
  // The handle lives on the heap so that its address, which the thread keeps, stays the same when
  // the pointer is returned.
  std::unique_ptr<PetDetector> handle(new PetDetector());
  PetDetector& h = *handle;
  auto thread = zorl::HelperThread::start(
      "pet-worker",
      [&h, device = config.capture_device, detector = std::move(*detector)]() mutable {
        const WorkerLinks links{
            .device = device,
            .stop = h.stop_,
            .petting = h.petting_,
            .ambient = h.ambient_,
            .pause = [&h](std::chrono::milliseconds delay) { return sliced_pause(h.stop_, delay); },
        };
        worker_main(detector, links);
      });
  if (!thread) return zorl::fail("spawn pet worker: " + thread.error().message());
  h.thread_ = std::move(*thread);
  return handle;
}

}  // namespace pet_detect
