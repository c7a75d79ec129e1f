#pragma once
// What a gaitd process that may drive the robot does once it holds the
// instance lock: it publishes its identity record and logs WARN "starting"
// {service "gaitd", build, exe, pid}. A record that cannot be written is
// WARN "could not publish this process's identity" {error}, and the start
// goes on. Main thread, during start-up.
namespace gaitd {

void announce_start();

}  // namespace gaitd
