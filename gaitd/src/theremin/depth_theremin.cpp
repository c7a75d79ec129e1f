/*
 * Turns the newest depth frame into a hand reading. A detached thread fills a shared `FrameCell`,
 * and `state` loads the latest frame from it, checks its age and feeds it to the tracker. The
 * theremin holds the cell strongly and the thread's closure holds it weakly, so the reader does
 * not keep the cell alive between subscriptions. The tracker carries its state from call to call
 * and is rebuilt from its own settings when that run is broken.
 */
#include "gaitd/theremin/depth_theremin.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <system_error>
#include <thread>

#include "gaitd/theremin/tof_client.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/log.hpp"

namespace gaitd::theremin {
namespace {

constexpr auto FRAMES_STALE_AFTER = std::chrono::milliseconds(500);
constexpr std::string_view NO_FRAMES = "no depth frames";

// An empty pointer counts as not fresh, and so does a frame exactly 500 ms old.
bool fresh(const std::shared_ptr<const DepthFrame>& frame, zorl::Instant now) {
  return frame && now - frame->received < FRAMES_STALE_AFTER;
}

void append_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion always fits.
  char digits[20];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

}  // namespace

// Replaces the content of `out`. Counts of 40 for status 5 and 24 for status 255, with only 5
// accepted, give "40 usable · 5*:40 255:24"; the star marks an accepted status. The total stands
// first, which is why the counts are walked twice.
void sensor_summary(std::string& out, std::span<const std::uint8_t> statuses,
                    const kinematics::HandSettings& settings) {
  std::array<kinematics::hand::StatusCount, 64> counts{};
  const std::size_t n = kinematics::hand::parse_statuses(statuses, counts);
  std::uint64_t usable = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (kinematics::hand::status_accepted(settings, counts[i].first)) usable += counts[i].second;
  }
  out.clear();
  append_number(out, usable);
  out += " usable · ";
  for (std::size_t i = 0; i < n; ++i) {
    const auto [status, count] = counts[i];
    if (i > 0) out += ' ';
    append_number(out, status);
    if (kinematics::hand::status_accepted(settings, status)) out += '*';
    out += ':';
    append_number(out, count);
  }
}

DepthTheremin::DepthTheremin(std::shared_ptr<FrameCell> frames,
                             const kinematics::HandSettings& settings)
    : frames_(std::move(frames)), tracker_(settings) {}

// Only a real change is logged, but the tracker starts over on every call, even when `on` repeats
// the current value.
void DepthTheremin::set_enabled(bool on) {
  if (on != enabled_) zorl::log::warn(log_target, "theremin", {{"active", on}});
  enabled_ = on;
  tracker_ = kinematics::HandTracker(tracker_.settings());
}

// Looks at the cell alone, so it can be true while the theremin is disabled.
bool DepthTheremin::frames_live(zorl::Instant now) const {
  return fresh(frames_->load(), now);
}

// `nullopt` means disabled. An enabled theremin always gives a reading, with `hand` set only when
// the tracker found one and `status` saying what the frame held.
std::optional<Reading> DepthTheremin::state(zorl::Instant now) {
  if (!enabled_) return std::nullopt;
  const auto frame = frames_->load();
  Reading reading;
  if (!fresh(frame, now)) {
    // Starting over keeps what was tracked before the gap from being joined to the first frame
    // after it.
    tracker_ = kinematics::HandTracker(tracker_.settings());
    reading.status = NO_FRAMES;
    return reading;
  }
  const auto hand = kinematics::hand::track(tracker_, frame->distance_mm, frame->status, now);
  sensor_summary(summary_, frame->status, tracker_.settings());
  reading.status = summary_;
  if (hand) {
    reading.hand = true;
    reading.distance_m = hand->distance_m;
    reading.zones = static_cast<std::uint32_t>(hand->zones);
    reading.closeness = hand->closeness;
    reading.held = hand->held;
  }
  return reading;
}

std::unique_ptr<Theremin> spawn_depth_reader(const std::filesystem::path& socket,
                                             const kinematics::HandSettings& settings) {
  auto frames = std::make_shared<FrameCell>();
  // The weak pointer has to be made before `frames` is moved into the theremin below, because a
  // moved-from pointer would leave the thread nothing to lock.
  const auto started = zorl::start_detached(
      "tof-reader",
      [socket, cell = std::weak_ptr<FrameCell>(frames)] { read_depth_stream(socket, cell); });
  // A failed start is not fatal: the theremin is still returned, but no reader fills its cell.
  if (!started) zorl::log::warn(log_target, "cannot spawn the depth reader; no theremin");
  return std::make_unique<DepthTheremin>(std::move(frames), settings);
}

}  // namespace gaitd::theremin
