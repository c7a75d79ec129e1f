#include "corvane/testing/accessible_session.hpp"

#include <cstdlib>
#include <utility>

namespace corvane::testing {

Result<AccessibleSession> AccessibleSession::start() {
  auto bus = PrivateBus::start("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) return std::unexpected(bus.error());
  // Applications that honour it must not skip the accessibility bridge.
  unsetenv("NO_AT_BRIDGE");
  return AccessibleSession(std::move(*bus));
}

}  // namespace corvane::testing
