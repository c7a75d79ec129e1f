/*
 * Publishes the identity of this process and then logs it as the starting line.
 */
#include "gaitd/startup/start_announcement.hpp"

#include <string>

#include "gaitd/startup/args.hpp"
#include "rpc/identity.hpp"
#include "zorl/log.hpp"

namespace gaitd::startup {

void announce_start() {
  constexpr const char* service = "gaitd";
  const rpc::BuildInfo build{std::string(kVersion), {}, {}};
  // A failed publication is only logged, and startup goes on. The starting line does not depend on
  // it, because the identity is gathered afresh below.
  if (auto published = rpc::publish_identity(service, build); !published) {
    zorl::log::warn(zorl::log::daemon_target, "could not publish this process's identity",
                    {{"error", published.error().text}});
  }
  const auto identity = rpc::Identity::of_this_process(service, build);
  zorl::log::warn(zorl::log::daemon_target, "starting",
                  {{"service", service},
                   {"build", build.display()},
                   {"exe", identity.exe.value_or("unknown")},
                   {"pid", identity.pid}});
}

}  // namespace gaitd::startup
