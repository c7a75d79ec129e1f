#pragma once
// Starting the "control" thread: `body` runs on a new thread named
// "control" with what start-up hands it. Fails, with the system's text,
// when no thread can be made. Called by the main thread; the caller joins.
#include <functional>
#include <thread>

#include "gaitd/loop/control_thread.hpp"
#include "zorl/error.hpp"

namespace gaitd {

zorl::Result<std::thread> start_control_thread(
    const std::function<void(control::ThreadStart)>& body, control::ThreadStart start);

}  // namespace gaitd
