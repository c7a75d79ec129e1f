// The loop is a template over the body; this builds it once for the fake
// body so that its code is checked with the library.
#include "gaitd/loop/control_loop.hpp"

#include "zorl_control/body/fake_body.hpp"

namespace gaitd::control {
template class ControlLoop<zorl_control::io::FakeBody>;
}  // namespace gaitd::control
