#pragma once
// Where the loop's shutdown stands, as the requests that must not start
// during it (mode switches, slot changes, skills) see it.
//
// Plain state owned by the control loop; the shutdown step sets the flags
// and every other step only reads them. Control thread only.

namespace gaitd::control {

struct ShutdownProgress {
  // The robot sits down before it powers off.
  bool sit_down_running = false;
  // The torque cut and power-off have begun.
  bool powering_off = false;

  bool in_progress() const { return sit_down_running || powering_off; }
};

}  // namespace gaitd::control
