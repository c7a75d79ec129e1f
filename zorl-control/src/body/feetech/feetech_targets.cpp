// The goal write of every control tick on the native Feetech bus.
#include "zorl_control/body/feetech/feetech_targets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "zorl_control/body/feetech/feetech_bus.hpp"

namespace zorl_control::zo1910 {

io::BusResult<std::uint16_t> encode_signed_position(std::int32_t count) {
  if (count < -32767 || count > 32767) {
    return io::bus_failure("ZO1910 native position outside signed 15-bit range");
  }
  const auto magnitude = static_cast<std::uint16_t>(std::abs(count));
  return count < 0 ? static_cast<std::uint16_t>(magnitude | 0x8000) : magnitude;
}

}  // namespace zorl_control::zo1910

namespace zorl_control::feetech {

namespace {

template <class T>
void add_saturating(T& counter, T amount) {
  counter = amount > std::numeric_limits<T>::max() - counter ? std::numeric_limits<T>::max()
                                                             : counter + amount;
}

}  // namespace

io::BusResult<void> sync_write_goal_positions(
    FeetechPort& port, std::span<const std::pair<std::uint8_t, std::int32_t>> goals) {
  std::vector<SyncWriteRow> rows;
  rows.reserve(goals.size());
  for (const auto& [id, count] : goals) {
    auto word = zo1910::encode_signed_position(count);
    if (!word) return std::unexpected(word.error());
    // Goal time and goal speed stay 0: the servo moves at its own pace.
    rows.push_back({id,
                    {static_cast<std::uint8_t>(*word & 0xFF), static_cast<std::uint8_t>(*word >> 8),
                     0, 0, 0, 0}});
  }
  return sync_write(port, GOAL_REGISTER, rows);
}

io::BusResult<void> FeetechBus::write_targets(const io::Joints& targets) {
  if (!torque_confirmed_) return {};
  if (!last_sample_time_)
    return io::bus_failure("Feetech target write requires a completed sample");
  if (!std::ranges::all_of(targets, [](double t) { return std::isfinite(t); })) {
    return io::bus_failure("Feetech target must be finite");
  }
  const io::StaleJoints held = stale_joints();
  const auto ids = joint_ids();
  std::vector<std::pair<std::uint8_t, std::int32_t>> goals;
  goals.reserve(ids.size());
  std::uint64_t clamps = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto goal = raw_from_target(calibration_.joints[i], held[i].value_or(targets[i]));
    if (!goal) return io::bus_failure(goal.error().text);
    if (goal->clamped) ++clamps;
    goals.emplace_back(ids[i], goal->count);
  }
  if (auto written = sync_write_goal_positions(port_, goals); !written) return written;
  add_saturating(command_clamps_total_, clamps);
  return {};
}

}  // namespace zorl_control::feetech
