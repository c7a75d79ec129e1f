#pragma once
// The assembled program over a fake desktop, with the context start-up
// builds from the embedded front end: what a subsystem's fixture is given
// when the shell's tests run its commands on the whole program, the page
// rules of its configuration included.

#include <memory>

#include "corvane/host/host.hpp"
#include "corvane/platform/desktop.hpp"
#include "corvane/shell/embedded_assets.hpp"
#include "corvane/shell/startup.hpp"

namespace corvane::shell {

inline std::unique_ptr<host::Host> assembled_program(platform::Desktop& desktop) {
  auto app = assemble();
  app->context = generated_context(std::make_unique<EmbeddedAssets>());
  app->desktop = &desktop;
  return app;
}

}  // namespace corvane::shell
