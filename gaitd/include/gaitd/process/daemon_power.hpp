#pragma once
// Powering the machine off, for the control loop's shutdown request.
namespace gaitd::power {

// Starts "setsid sh -c 'systemctl poweroff'" and does not wait for it: in its
// own session the shell outlives the daemon that the power-off stops. The
// program is looked up on PATH; the daemon reaps it should it end first.
// When it cannot be started, logs ERROR
// "cannot power off" {error} and returns; the caller goes on. Any thread.
void poweroff();

}  // namespace gaitd::power
