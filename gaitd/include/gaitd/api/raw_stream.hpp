#pragma once
// The raw telemetry task: the one producer of every frame a raw subscriber
// receives. It reads what the control loop and the service modes publish,
// builds the metadata, channel and health records, and sends each record
// paired with the metadata frame in force on the raw broadcast channel; each
// subscribed connection writes what it takes to its socket.
//
// Started lazily by the first `robot.rawSubscribe` (at most one per daemon),
// it waits without building anything while nobody listens and ends when the
// daemon's stop flag is set. It never touches the body and never waits for a
// receiver; a receiver that lags or stops reading is its connection's affair.
//
// Threads: runs on the executor it is spawned on; its pass state is its own.
// It shares only swap cells, the channel and the wake-up notifier.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gaitd/seam/shared_state_raw_frame.hpp"
#include "zorl/broadcast.hpp"
#include "zorl/error.hpp"

namespace gaitd {
class SharedState;
}

namespace gaitd::raw_stream {

// Sends `built` (a frame, or the error that stopped its building) paired
// with `metadata` and returns what was sent. An error is logged as the
// warning "raw snapshot encoding failed" and nothing is sent; a send that
// finds no receiver simply drops the message.
std::optional<RawFrame> publish_frame(zorl::Broadcast<RawFrame>& tx,
                                      const std::shared_ptr<const std::string>& metadata,
                                      zorl::Result<std::string> built);

// The task; `system_root` is where the health record's system block reads
// "proc", "sys" and "run" ("/" on a robot).
asio::awaitable<void> run(std::shared_ptr<SharedState> shared,
                          std::filesystem::path system_root = "/");

// Installs `run` as the task the first raw subscription starts.
void install();

}  // namespace gaitd::raw_stream
