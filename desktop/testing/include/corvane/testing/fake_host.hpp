#pragma once
// The host a subsystem's own tests register its commands on: over the fake
// desktop when one is given, with a bridge that lets every call through
// (which page may call which command is the assembled program's rule,
// tested with the shell). Blocking work is left to the test to run its own
// way.

#include <memory>

#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"

namespace corvane::testing {

std::unique_ptr<host::Host> fake_host(platform::Desktop* desktop);

}  // namespace corvane::testing
