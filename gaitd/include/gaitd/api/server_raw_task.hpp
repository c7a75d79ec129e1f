#pragma once
// The raw telemetry task that the first `robot.rawSubscribe` starts on the
// main runtime. The telemetry side installs it once at start-up, before
// connections are served; without one raw subscriptions are accepted but no
// frames are produced.
//
// Thread-safe: installing and starting may happen on any thread.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace gaitd {

class SharedState;

using RawTelemetryTask = std::function<asio::awaitable<void>(std::shared_ptr<SharedState>)>;

void install_raw_telemetry_task(RawTelemetryTask task);

// Spawns the installed task on `executor` with `shared`; false when none is
// installed.
bool start_raw_telemetry_task(const asio::any_io_executor& executor,
                              std::shared_ptr<SharedState> shared);

}  // namespace gaitd
