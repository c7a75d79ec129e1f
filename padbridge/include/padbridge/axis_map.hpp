#pragma once
// Which of the gamepad's absolute axes feed which axis of the virtual
// controller, and how their ranges translate. The pad reports its right stick
// and triggers on varying codes, so they are told apart by where each axis
// rests: a stick rests in the middle of its range, a trigger at one end.
#include <cstddef>

#include "padbridge/input_system.hpp"

namespace padbridge {

class Console;

// One translation of a gamepad axis onto a controller axis.
struct axis_map {
  int src;     // the gamepad's ABS code
  int dst;     // the controller's ABS code
  int in_min;  // the gamepad axis's range, as the node reports it
  int in_max;
  int out_min;  // the controller's values at in_min and in_max
  int out_max;
};

// Up to 12 translations in the order they were found (8 at most are used).
struct axis_maps {
  axis_map entries[12];
  int n = 0;
};

// One right-stick or trigger candidate and how far it rests from the middle.
struct candidate_axis {
  int code;
  int center_error;
};

// The value of a gamepad axis on the controller's scale: clamped into the
// input range, then mapped linearly, truncated toward zero; `out_min` when the
// input range is empty.
int scaled(const axis_map& m, int value);

// 0 for an axis resting in the middle of its range, 1000 at one end;
// 1,000,000 when its range cannot be read or is empty.
int axis_center_error(InputSystem& system, int fd, int code);

// Ascending by centre error; ties settle by the exchange order of the scan.
void sort_by_center(candidate_axis* axes, int count);
// Afterwards `a` holds the smaller code and `b` the larger.
void sort_codes(int& a, int& b);

// Appends `src` → `dst` with the output range when the node reports `src`
// and its range can be read; 1 when an entry was appended.
int add_axis(InputSystem& system, int fd, axis_maps& maps, int src, int dst, int out_min,
             int out_max);
// The same for a trigger: 0..255, or 255..0 for one resting nearer its maximum.
int add_trigger_axis(InputSystem& system, int fd, axis_maps& maps, int src, int dst);

// All translations for the pad on `fd`; prints the "axis map" line.
axis_maps map_axes(InputSystem& system, int fd, Console& console);

}  // namespace padbridge
