#pragma once
// A private session bus for tests that reach applications through the
// accessibility bus: `dbus-daemon --session` started as a child process,
// DBUS_SESSION_BUS_ADDRESS pointed at it for this process (and the
// programs it starts). The accessibility bus is then started on demand by
// the session bus (at-spi-bus-launcher). Start it beside `VirtualDisplay`,
// before anything in the process connects to a bus; the test thread owns
// it, and the bus ends with the object.

#include <string>

#include "corvane/error.hpp"
#include "corvane/testing/private_bus.hpp"

namespace corvane::testing {

class AccessibleSession {
 public:
  // Fails (saying why) when the bus cannot be started.
  static Result<AccessibleSession> start();
  const std::string& address() const { return bus_.address(); }

 private:
  explicit AccessibleSession(PrivateBus bus) : bus_(std::move(bus)) {}
  PrivateBus bus_;
};

}  // namespace corvane::testing
