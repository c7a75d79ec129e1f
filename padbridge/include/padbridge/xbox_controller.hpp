#pragma once
// The virtual Xbox 360 controller made through uinput: its identity, its 11
// buttons and 8 axes (always all of them, whatever the pad reports), and the
// writing of its events.
#include "padbridge/input_system.hpp"

namespace padbridge {

class Console;

inline constexpr char kXboxName[] = "Xbox 360 Controller (GameSir Nova 2 Lite)";
inline constexpr int kXboxVendor = 0x045e;
inline constexpr int kXboxProduct = 0x028e;
inline constexpr int kXboxVersion = 0x0114;

// The controller's buttons, in the order they are enabled.
inline constexpr int keys[] = {BTN_A,      BTN_B,     BTN_X,    BTN_Y,      BTN_TL,    BTN_TR,
                               BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};

// Whether `code` is one of the controller's buttons.
bool xbox_key(int code);

// Creates the controller: its uinput descriptor, or -1 after saying why
// ("open /dev/uinput: ..." or "create virtual Xbox controller: ...").
int create_xbox(InputSystem& system, Console& console);

// Enables one axis and, only when that worked, sets its range and flat.
void setup_abs(InputSystem& system, int ufd, int code, int min, int max, int flat);

// Writes one event stamped with the wall-clock time; a failed write is let go.
void emit_event(InputSystem& system, int ufd, int type, int code, int value);

}  // namespace padbridge
