/*
 * Assembles a host from a new bridge with a fixed invoke key and the desktop the caller passes in.
 */
#include "corvane/testing/fake_host.hpp"

namespace corvane::testing {

std::unique_ptr<host::Host> fake_host(platform::Desktop* desktop) {
  auto host = std::make_unique<host::Host>();
  host->bridge =
      std::make_unique<platform::Bridge>("fake-host-invoke-key", platform::Bridge::Permission{});
  host->desktop = desktop;
  return host;
}

}  // namespace corvane::testing
