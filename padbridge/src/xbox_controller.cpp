/*
 * Builds the virtual controller through uinput and writes its events. create_xbox declares the
 * buttons and axes, gives the device its identity and then creates it; that order is required,
 * since uinput accepts no new capabilities once the device exists. Afterwards emit_event sends
 * single events to the returned descriptor.
 */
#include "padbridge/xbox_controller.hpp"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>

#include "padbridge/console.hpp"

namespace padbridge {

namespace {

struct axis_range {
  int code, min, max, flat;
};

// These ranges must agree with the output ranges used by the axis map: sticks -32768..32767,
// triggers 0..255, hats -1..1.
constexpr axis_range kAxes[] = {
    {ABS_X, -32768, 32767, 128},  {ABS_Y, -32768, 32767, 128}, {ABS_RX, -32768, 32767, 128},
    {ABS_RY, -32768, 32767, 128}, {ABS_Z, 0, 255, 0},          {ABS_RZ, 0, 255, 0},
    {ABS_HAT0X, -1, 1, 0},        {ABS_HAT0Y, -1, 1, 0},
};

}  // namespace

bool xbox_key(int code) {
  for (int key : keys) {
    if (key == code) return true;
  }
  return false;
}

void setup_abs(InputSystem& system, int ufd, int code, int min, int max, int flat) {
  if (system.uinput_enable(ufd, UI_SET_ABSBIT, code) < 0) return;
  // Zeroed, so fuzz, resolution and the initial value are 0.
  uinput_abs_setup axis{};
  axis.code = static_cast<__u16>(code);
  axis.absinfo.minimum = min;
  axis.absinfo.maximum = max;
  axis.absinfo.flat = flat;
  system.uinput_axis_setup(ufd, axis);
}

// Results of the enabling calls are not checked; opening, setup and creation decide success. The
// caller owns the returned descriptor and must destroy the device and close it.
int create_xbox(InputSystem& system, Console& console) {
  int ufd = system.uinput_open();
  if (ufd < 0) {
    console.system_error("open /dev/uinput");
    return -1;
  }
  system.uinput_enable(ufd, UI_SET_EVBIT, EV_KEY);
  for (int key : keys) system.uinput_enable(ufd, UI_SET_KEYBIT, key);
  system.uinput_enable(ufd, UI_SET_EVBIT, EV_ABS);
  for (const axis_range& axis : kAxes) {
    setup_abs(system, ufd, axis.code, axis.min, axis.max, axis.flat);
  }
  uinput_setup setup{};
  setup.id.bustype = BUS_USB;
  setup.id.vendor = kXboxVendor;
  setup.id.product = kXboxProduct;
  setup.id.version = kXboxVersion;
  std::snprintf(setup.name, sizeof setup.name, "%s", kXboxName);
  setup.ff_effects_max = 0;
  if (system.uinput_dev_setup(ufd, setup) < 0 || system.uinput_create(ufd) < 0) {
    // Reported before closing, because closing could change errno.
    console.system_error("create virtual Xbox controller");
    system.uinput_close(ufd);
    return -1;
  }
  return ufd;
}

// Changes take effect for readers as a group once a SYN_REPORT follows; the caller has to send it.
void emit_event(InputSystem& system, int ufd, int type, int code, int value) {
  input_event event{};
  timeval now{};
  gettimeofday(&now, nullptr);
  // These names work with both layouts of input_event, with or without a timeval member.
  event.input_event_sec = now.tv_sec;
  event.input_event_usec = now.tv_usec;
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  system.uinput_write(ufd, event);
}

}  // namespace padbridge
