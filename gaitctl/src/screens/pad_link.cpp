/*
 * Folds pad reports into one running state: the attached device, held keys, axis values, IMU state
 * and timing counts. PadLink::apply branches on the type of the report and hands frames to
 * record_frame, which updates keys and axes before it judges the gap. An attach wipes all of it,
 * while a detach or a failure leaves the counts standing.
 */
#include <gaitctl/screens/pad_link.hpp>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace gaitctl::imu_view {

namespace {

constexpr std::uint16_t kKeyEvent = 1;
constexpr std::uint16_t kAxisEvent = 3;

}  // namespace

void PadLink::apply(const rpc::PadReport& report, Clock::time_point now) {
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, rpc::pad_report::Attached>) {
          *this = PadLink{};
          // The reset comes first, so keys, counts and IMU state of an earlier pad cannot leak
          // into this one.
          for (const rpc::PadAxis& axis : kind.device.axes) axis_values[axis.code] = axis.value;
          for (const rpc::PadKey& key : kind.device.buttons) {
            if (key.pressed) held_keys.insert(key.code);
          }
          device = kind.device;
        } else if constexpr (std::is_same_v<Kind, rpc::PadFrame>) {
          record_frame(kind, now);
        } else if constexpr (std::is_same_v<Kind, rpc::pad_report::Detached>) {
          device.reset();
          notice = kind.why;
        } else if constexpr (std::is_same_v<Kind, rpc::pad_report::ImuAttached>) {
          imu = PadImuState::fresh(kind.device);
        } else if constexpr (std::is_same_v<Kind, rpc::PadImuBatch>) {
          // A batch that arrives while no IMU is attached is dropped.
          if (imu) ingest_imu_batch(*imu, kind);
        } else {
          imu.reset();
        }
      },
      report.report);
}

void PadLink::fail(std::string why) {
  device.reset();
  imu.reset();
  notice = std::move(why);
}

void PadLink::record_frame(const rpc::PadFrame& frame, Clock::time_point now) {
  ++frames;
  frame_at = now;
  // The count comes off the wire: it stops at the top rather than wrapping.
  socket_dropped_total =
      frame.socket_dropped > std::numeric_limits<std::uint64_t>::max() - socket_dropped_total
          ? std::numeric_limits<std::uint64_t>::max()
          : socket_dropped_total + frame.socket_dropped;
  if (frame.after_drop) ++frames_after_drop;
  for (const rpc::PadEvent& event : frame.events) {
    if (event.kind == kKeyEvent) {
      if (event.value != 0) {
        held_keys.insert(event.code);
      } else {
        held_keys.erase(event.code);
      }
    } else if (event.kind == kAxisEvent) {
      axis_values[event.code] = event.value;
    }
  }
  // Keys and axes are already up to date here, so the early returns skip only the gap statistics.
  if (!frame.since_us) return;
  if (*frame.since_us < 0) {
    ++negative_gaps;
    return;
  }
  if (frame.after_drop) return;  // the gap says nothing of the radio
  // Whole milliseconds, rounded down: 1999 us counts as 1.
  const auto gap = static_cast<std::uint64_t>(*frame.since_us) / 1000;
  // So long a gap has its own count and stays out of the window and the worst gap.
  if (gap > kQuietSpellMs) {
    ++gaps_over_5s;
    return;
  }
  // The newest gap sits at the front, so the oldest leaves from the back.
  if (gap_window.size() == kGapWindow) gap_window.pop_back();
  gap_window.push_front(gap);
  worst_gap_ms = std::max(worst_gap_ms, gap);
  if (gap > kGapThresholdMs) ++gaps_over_100ms;
  if (gap > kDeadmanMs) ++gaps_over_500ms;
}

}  // namespace gaitctl::imu_view
