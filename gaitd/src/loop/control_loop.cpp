// The loop is a template over the body; it is built here once for each body
// the daemon drives, so that no other file instantiates it again.
#include "gaitd/loop/control_loop.hpp"

#include "gaitd/loop/loop_start.hpp"
#include "gaitd/loop/loop_tick.hpp"

namespace gaitd::control {
template class ControlLoop<zorl_control::io::FakeBody>;
template class ControlLoop<zorl_control::sim::SimBody>;
template class ControlLoop<bring_up::ServoBody>;
}  // namespace gaitd::control
