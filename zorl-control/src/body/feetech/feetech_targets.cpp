// The goal write of every control tick on the native Feetech bus.
#include "zorl_control/body/feetech/feetech_targets.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

#include "zorl_control/body/feetech/feetech_bus.hpp"

namespace zorl_control::zo1910 {

// Sign and magnitude, not two's complement: bit 15 is the sign and the low 15 bits the size, so -5
// becomes 0x8005. -32768 is refused because its size does not fit in 15 bits.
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

// As many goal rows (ID and six bytes) as one packet carries.
constexpr std::size_t kMostGoalRows = (MAX_PARAMS - 2) / 7;

template <class T>
void add_saturating(T& counter, T amount) {
  // Compares with the room left, because the sum itself could wrap before a check sees it.
  counter = amount > std::numeric_limits<T>::max() - counter ? std::numeric_limits<T>::max()
                                                             : counter + amount;
}

}  // namespace

io::BusResult<void> sync_write_goal_positions(
    FeetechPort& port, std::span<const std::pair<std::uint8_t, std::int32_t>> goals) {
  // Checked before the loop, since the fixed array has no room for more rows.
  if (goals.size() > kMostGoalRows) return io::bus_failure("Feetech invalid ID or packet length");
  std::array<SyncWriteRow, kMostGoalRows> rows;
  for (std::size_t i = 0; i < goals.size(); ++i) {
    const auto [id, count] = goals[i];
    auto word = zo1910::encode_signed_position(count);
    if (!word) return std::unexpected(word.error());
    // Goal time and goal speed stay 0: the servo moves at its own pace.
    rows[i] = {id,
               {static_cast<std::uint8_t>(*word & 0xFF), static_cast<std::uint8_t>(*word >> 8), 0,
                0, 0, 0}};
  }
  // Reached only when every count could be encoded, so one bad goal means that nothing is sent.
  return sync_write(port, GOAL_REGISTER, std::span(rows).first(goals.size()));
}

// Without confirmed torque this succeeds and writes nothing. After that check, a missing sample or
// a target that is not finite is an error, even if the joint concerned would be held.
io::BusResult<void> FeetechBus::write_targets(const io::Joints& targets) {
  if (!torque_confirmed_) return {};
  if (!last_sample_time_)
    return io::bus_failure("Feetech target write requires a completed sample");
  if (!std::ranges::all_of(targets, [](double t) { return std::isfinite(t); })) {
    return io::bus_failure("Feetech target must be finite");
  }
  const io::StaleJoints held = stale_joints();
  const auto ids = joint_ids();
  std::array<std::pair<std::uint8_t, std::int32_t>, io::JOINT_COUNT> goals{};
  std::uint64_t clamps = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // A held value takes the place of the caller's target for a stale joint. A clamped goal is
    // still sent, and only counted.
    auto goal = raw_from_target(calibration_.joints[i], held[i].value_or(targets[i]));
    if (!goal) return io::bus_failure(goal.error().text);
    if (goal->clamped) ++clamps;
    goals[i] = {ids[i], goal->count};
  }
  if (auto written = sync_write_goal_positions(port_, goals); !written) return written;
  // Counted after the write, so clamps of a failed write do not enter the total.
  add_saturating(command_clamps_total_, clamps);
  return {};
}

}  // namespace zorl_control::feetech
