#pragma once
// The whole service: waits for the gamepad, bridges it while it is there and
// waits again after it went away, until SIGINT or SIGTERM. Messages go to
// `console`; the result is the exit status (0 when stopped, 1 when the
// hotplug watch cannot be set up or fails, or the controller cannot be made).
// Runs on the calling thread, which gets the stop signals (see StopSignals).
namespace padbridge {

class Console;
class InputSystem;

int run_service(InputSystem& system, Console& console);

}  // namespace padbridge
