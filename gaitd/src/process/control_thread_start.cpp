/*
 * Starts the named control thread, turning the exception std::thread throws when no thread can be
 * created into an error result; the body is copied into the thread.
 */
#include "gaitd/process/control_thread_start.hpp"

#include <pthread.h>

#include <system_error>

namespace gaitd {

zorl::Result<std::thread> start_control_thread(
    const std::function<void(control::ThreadStart)>& body, control::ThreadStart start) {
  try {
    std::thread thread(body, std::move(start));
    ::pthread_setname_np(thread.native_handle(), "control");
    return thread;
  } catch (const std::system_error& failure) {
    return zorl::fail(failure.code().message());
  }
}

}  // namespace gaitd
