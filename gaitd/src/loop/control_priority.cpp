/*
 * Asks for SCHED_FIFO at CONTROL_PRIORITY for the calling thread; a refusal is logged and returned
 * as false, and the thread keeps its present scheduling.
 */
#include "gaitd/loop/control_priority.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstring>

#include "zorl/log.hpp"

namespace gaitd::control {

bool ask_realtime_priority() {
  const sched_param param{.sched_priority = CONTROL_PRIORITY};
  // Returns the error number itself and does not set errno, hence strerror(refused).
  const int refused = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
  if (refused == 0) return true;
  zorl::log::info(zorl::log::daemon_target,
                  "real-time scheduling not permitted; the control loop runs at normal priority",
                  {{"policy", "SCHED_FIFO"},
                   {"priority", CONTROL_PRIORITY},
                   {"error", std::strerror(refused)}});
  return false;
}

}  // namespace gaitd::control
