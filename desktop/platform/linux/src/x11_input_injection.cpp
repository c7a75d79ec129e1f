#include "x11_input_injection.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "x11_spare_keys.hpp"
#include "x_error_trap.hpp"

namespace corvane::platform::linux_desktop {
namespace {

struct KeyName {
  std::uint16_t virtual_key;
  KeySym symbol;
};

// The virtual keys actions may press.
constexpr std::array<KeyName, 22> key_symbols{{
    {0x11, XK_Control_L}, {0x10, XK_Shift_L},   {0x0D, XK_Return}, {0x09, XK_Tab},
    {0x1B, XK_Escape},    {0x08, XK_BackSpace}, {0x2E, XK_Delete}, {0x26, XK_Up},
    {0x28, XK_Down},      {0x25, XK_Left},      {0x27, XK_Right},  {0x24, XK_Home},
    {0x23, XK_End},       {0x21, XK_Prior},     {0x22, XK_Next},   {0x41, XK_a},
    {0x43, XK_c},         {0x56, XK_v},         {0x58, XK_x},      {0x5A, XK_z},
    {0x59, XK_y},         {0x46, XK_f},
}};

std::optional<KeySym> symbol_of(std::uint16_t virtual_key) {
  if (virtual_key == 0x53) return XK_s;
  for (const KeyName& key : key_symbols)
    if (key.virtual_key == virtual_key) return key.symbol;
  return std::nullopt;
}

struct DeviceCloser {
  Display* display;
  void operator()(XDevice* device) const {
    if (device) XCloseDevice(display, device);
  }
};
using Device = std::unique_ptr<XDevice, DeviceCloser>;

class Injector {
 public:
  Injector(Display* display, const InjectionDevices& devices, const VirtualScreen& screen,
           SpareKeys& spare_keys)
      : display_(display),
        screen_(screen),
        spare_keys_(spare_keys),
        pointer_(devices.xtest_pointer ? XOpenDevice(display, devices.xtest_pointer) : nullptr,
                 DeviceCloser{display}),
        keyboard_(devices.xtest_keyboard ? XOpenDevice(display, devices.xtest_keyboard) : nullptr,
                  DeviceCloser{display}) {}

  bool inject(const InjectedInput& event) {
    if (event.kind == InjectedInput::Kind::mouse) return mouse(event);
    return key(event);
  }

 private:
  bool button(unsigned int number, bool press) {
    return XTestFakeDeviceButtonEvent(display_, pointer_.get(), number, press, nullptr, 0, 0);
  }

  // The nearest whole number of 120-unit clicks, and at least one: an
  // amount below a click is still a scroll the caller asked for.
  bool wheel(std::int32_t amount, unsigned int forward, unsigned int back) {
    if (amount == 0) return true;
    const unsigned int number = amount > 0 ? forward : back;
    const std::int64_t units = amount > 0 ? std::int64_t{amount} : -std::int64_t{amount};
    for (std::int64_t clicks = std::max<std::int64_t>(1, (units + 60) / 120); clicks > 0; --clicks)
      if (!button(number, true) || !button(number, false)) return false;
    return true;
  }

  bool mouse(const InjectedInput& event) {
    if (!pointer_) return false;
    bool ok = true;
    if ((event.mouse_flags & mouse_move) && (event.mouse_flags & mouse_absolute)) {
      // The reverse of the 0..65,535 normalisation, exact for a pixel's centre.
      std::array<int, 2> axes{
          static_cast<int>(screen_.left + std::int64_t{screen_.width} * event.x / 65'536),
          static_cast<int>(screen_.top + std::int64_t{screen_.height} * event.y / 65'536)};
      ok = XTestFakeDeviceMotionEvent(display_, pointer_.get(), False, 0, axes.data(), 2, 0);
    }
    if (ok && (event.mouse_flags & mouse_left_down)) ok = button(1, true);
    if (ok && (event.mouse_flags & mouse_left_up)) ok = button(1, false);
    if (ok && (event.mouse_flags & mouse_wheel)) ok = wheel(event.wheel, 4, 5);
    if (ok && (event.mouse_flags & mouse_hwheel)) ok = wheel(event.wheel, 7, 6);
    return ok;
  }

  bool press_code(KeyCode code, bool press) {
    return XTestFakeDeviceKeyEvent(display_, keyboard_.get(), code, press, nullptr, 0, 0);
  }

  // A UTF-16 unit; a high surrogate waits for its partner, the pair being
  // one character (its key-up too, for the releases of a call cut short).
  bool unicode(const InjectedInput& event) {
    const bool up = event.key_flags & key_up;
    const std::uint16_t unit = event.scan_code;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;  // never 0 here
      return true;
    }
    char32_t character = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_ == 0) return false;
      character = 0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00);
    }
    if (up || character < 0x10000) high_ = 0;
    const KeySym symbol = character < 0x100 ? character : 0x0100'0000 + character;
    // A symbol a key gives without a modifier is typed on that key.
    if (const KeyCode plain = XKeysymToKeycode(display_, symbol);
        plain != 0 && !spare_keys_.lends(plain) &&
        XkbKeycodeToKeysym(display_, plain, 0, 0) == symbol)
      return press_code(plain, !up);
    const KeyCode lent = up ? spare_keys_.lent_to(symbol) : spare_keys_.bind(display_, symbol);
    return lent != 0 && press_code(lent, !up);
  }

  bool key(const InjectedInput& event) {
    if (!keyboard_) return false;
    if (event.key_flags & key_unicode) return unicode(event);
    const auto symbol = symbol_of(event.virtual_key);
    if (!symbol) return false;
    const KeyCode code = XKeysymToKeycode(display_, *symbol);
    if (code == 0) return false;
    return press_code(code, !(event.key_flags & key_up));
  }

  Display* display_;
  VirtualScreen screen_;
  SpareKeys& spare_keys_;
  Device pointer_, keyboard_;
  std::uint16_t high_ = 0;  // a high surrogate waiting for its partner
};

}  // namespace

std::size_t inject_events(Display* display, const InjectionDevices& devices,
                          const VirtualScreen& screen, SpareKeys& spare_keys,
                          std::span<const InjectedInput> events) {
  if (!display) return 0;
  Injector injector(display, devices, screen, spare_keys);
  std::size_t accepted = 0;
  for (const InjectedInput& event : events) {
    if (!injector.inject(event)) break;
    XSync(display, False);
    if (failed_since_last(display)) break;
    ++accepted;
  }
  XFlush(display);
  return accepted;
}

}  // namespace corvane::platform::linux_desktop
