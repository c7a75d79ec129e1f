/*
 * Works out, when a gamepad is attached, which of its axes feeds which axis of the virtual
 * controller, and converts single readings afterwards. The codes of the right stick and the
 * triggers differ between pads, so map_axes tells them apart by where they rest: near the middle
 * means stick, near an end means trigger. The chosen pairs become entries with input and output
 * ranges, and scaled later applies one entry to one event value. Because positions are sampled
 * while mapping, sticks and triggers should be untouched at that moment.
 */
#include "padbridge/axis_map.hpp"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "padbridge/console.hpp"
#include "padbridge/find_input.hpp"

namespace padbridge {

namespace {

// Far above the 1000 that a reading at the end of its range gives, so an axis without a usable
// range sorts behind such axes.
constexpr int kUnreadableError = 1000000;
constexpr int kStickMin = -32768;
constexpr int kStickMax = 32767;
constexpr int kTriggerMax = 255;
constexpr int kNone = -1;
// The codes that may be the right stick or the triggers, in the order examined.
constexpr int kSecondaryCodes[] = {ABS_Z, ABS_RX, ABS_RY, ABS_RZ};

}  // namespace

// Clamps to the input range, then interpolates. On a 0..255 stick, 128 gives -32768 + 128 * 65535
// / 255 = 128. An inverted entry has out_min above out_max, which makes out_span negative and
// needs no special case.
int scaled(const axis_map& m, int value) {
  if (value < m.in_min) value = m.in_min;
  if (value > m.in_max) value = m.in_max;
  // An empty input range would divide by zero below.
  if (m.in_max == m.in_min) return m.out_min;
  // 64 bits are needed: a full-width int range has a span near 2^32, and multiplying by 65535
  // overflows 32 bits.
  std::int64_t offset = static_cast<std::int64_t>(value) - m.in_min;
  std::int64_t span = static_cast<std::int64_t>(m.in_max) - m.in_min;
  std::int64_t out_span = static_cast<std::int64_t>(m.out_max) - m.out_min;
  return static_cast<int>(m.out_min + offset * out_span / span);
}

// The distance from the middle in thousandths of the half range: 0 is centred, 1000 is at an end.
// The offset is doubled instead of halving the span, so odd spans stay exact: 128 in 0..255 gives
// 2 * 128 - 255 = 1, and 1 * 1000 / 255 = 3.
int axis_center_error(InputSystem& system, int fd, int code) {
  input_absinfo info{};
  if (system.abs_info(fd, code, info) < 0 || info.maximum <= info.minimum) return kUnreadableError;
  std::int64_t span = static_cast<std::int64_t>(info.maximum) - info.minimum;
  std::int64_t off_center = 2 * (static_cast<std::int64_t>(info.value) - info.minimum) - span;
  return static_cast<int>(std::llabs(off_center) * 1000 / span);
}

// An exchange sort that isn't stable. The order it leaves among equal errors can decide which axes
// map_axes picks, so another algorithm may change the mapping of some pads.
void sort_by_center(candidate_axis* axes, int count) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      if (axes[j].center_error < axes[i].center_error) std::swap(axes[i], axes[j]);
    }
  }
}

void sort_codes(int& a, int& b) {
  if (b < a) std::swap(a, b);
}

// Returns 1 when an entry was appended, 0 when the device lacks the axis or can't describe it.
// There is no capacity check here; map_axes appends at most eight entries.
int add_axis(InputSystem& system, int fd, axis_maps& maps, int src, int dst, int out_min,
             int out_max) {
  input_absinfo info{};
  if (!has_abs(system, fd, src) || system.abs_info(fd, src, info) < 0) return 0;
  maps.entries[maps.n++] = axis_map{src, dst, info.minimum, info.maximum, out_min, out_max};
  return 1;
}

int add_trigger_axis(InputSystem& system, int fd, axis_maps& maps, int src, int dst) {
  input_absinfo info{};
  if (!has_abs(system, fd, src) || system.abs_info(fd, src, info) < 0) return 0;
  std::int64_t from_min = static_cast<std::int64_t>(info.value) - info.minimum;
  std::int64_t from_max = static_cast<std::int64_t>(info.maximum) - info.value;
  // The end nearer to the current reading counts as released. A reading of 1000 in 0..1023 is 1000
  // from the minimum and 23 from the maximum, so the output runs 255..0. An exact tie isn't
  // inverted.
  bool rests_high = from_min > from_max;
  maps.entries[maps.n++] = axis_map{src,
                                    dst,
                                    info.minimum,
                                    info.maximum,
                                    rests_high ? kTriggerMax : 0,
                                    rests_high ? 0 : kTriggerMax};
  return 1;
}

axis_maps map_axes(InputSystem& system, int fd, Console& console) {
  axis_maps maps;
  add_axis(system, fd, maps, ABS_X, ABS_X, kStickMin, kStickMax);
  add_axis(system, fd, maps, ABS_Y, ABS_Y, kStickMin, kStickMax);

  // Both codes must be present; a lone brake or gas axis is ignored, and the triggers are then
  // sought among the secondary codes.
  bool brake_gas_triggers = has_abs(system, fd, ABS_BRAKE) && has_abs(system, fd, ABS_GAS);
  candidate_axis candidates[4];
  int count = 0;
  for (int code : kSecondaryCodes) {
    if (has_abs(system, fd, code)) {
      candidates[count++] = candidate_axis{code, axis_center_error(system, fd, code)};
    }
  }

  int right_x = kNone, right_y = kNone, left_trigger = kNone, right_trigger = kNone;
  // From here the front of the array holds the best centred axes and the back those resting
  // nearest an end.
  sort_by_center(candidates, count);
  if (brake_gas_triggers) {
    if (count >= 2) {
      right_x = candidates[0].code;
      right_y = candidates[1].code;
      sort_codes(right_x, right_y);
    }
  } else if (count == 4) {
    right_x = candidates[0].code;
    right_y = candidates[1].code;
    sort_codes(right_x, right_y);
    // Of the two resting at an end, the higher code is the left trigger here.
    right_trigger = candidates[2].code;
    left_trigger = candidates[3].code;
    sort_codes(right_trigger, left_trigger);
  } else if (count >= 2) {
    // Without a right stick the lower code is the left trigger.
    left_trigger = candidates[count - 2].code;
    right_trigger = candidates[count - 1].code;
    sort_codes(left_trigger, right_trigger);
  }

  if (right_x != kNone && right_y != kNone) {
    add_axis(system, fd, maps, right_x, ABS_RX, kStickMin, kStickMax);
    add_axis(system, fd, maps, right_y, ABS_RY, kStickMin, kStickMax);
  }
  if (brake_gas_triggers) {
    add_trigger_axis(system, fd, maps, ABS_BRAKE, ABS_Z);
    add_trigger_axis(system, fd, maps, ABS_GAS, ABS_RZ);
  } else if (left_trigger != kNone && right_trigger != kNone) {
    add_trigger_axis(system, fd, maps, left_trigger, ABS_Z);
    add_trigger_axis(system, fd, maps, right_trigger, ABS_RZ);
  }
  // Reports the choice, with -1 for none. The results of the add calls aren't looked at, so a
  // chosen axis whose range could not be read still shows here.
  console.say("axis map: right-stick=%d/%d LT=%d RT=%d (ABS codes)\n", right_x, right_y,
              brake_gas_triggers ? ABS_BRAKE : left_trigger,
              brake_gas_triggers ? ABS_GAS : right_trigger);

  add_axis(system, fd, maps, ABS_HAT0X, ABS_HAT0X, -1, 1);
  add_axis(system, fd, maps, ABS_HAT0Y, ABS_HAT0Y, -1, 1);
  return maps;
}

}  // namespace padbridge
