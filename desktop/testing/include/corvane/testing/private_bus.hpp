#pragma once
// A private message bus for tests: `dbus-daemon` started as a child process
// with the session configuration (anyone may own any name), and the
// environment variable the tests name (DBUS_SESSION_BUS_ADDRESS,
// DBUS_SYSTEM_BUS_ADDRESS) pointed at it for this process and the programs
// it starts. The test thread owns it; the bus, with what it started, ends
// with the object, and the variable is unset.

#include <sys/types.h>

#include <string>

#include "corvane/error.hpp"

namespace corvane::testing {

class PrivateBus {
 public:
  // Fails (saying why) when the bus cannot be started.
  static Result<PrivateBus> start(std::string variable);
  PrivateBus(PrivateBus&& other) noexcept;
  PrivateBus& operator=(PrivateBus&&) = delete;
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  PrivateBus(pid_t bus, std::string variable, std::string address)
      : bus_(bus), variable_(std::move(variable)), address_(std::move(address)) {}
  pid_t bus_ = -1;
  std::string variable_;
  std::string address_;
};

}  // namespace corvane::testing
