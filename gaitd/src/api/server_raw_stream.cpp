/*
 * Serves one raw telemetry subscription until the client sends a line or goes away, the broadcast
 * closes or something fails. It subscribes, sees to it that the producing task has been started
 * once, sends an accepting line and then forwards the binary blocks of each frame. One loop
 * watches both the frames and the client's input, and sleeps only when neither has anything to
 * offer.
 */
#include "gaitd/api/server_raw_stream.hpp"

#include <rpc/lines.hpp>

#include <chrono>
#include <vector>

#include "gaitd/api/server_raw_task.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "zorl/broadcast.hpp"

namespace gaitd {

namespace {

constexpr auto kRawDrainDeadline = std::chrono::seconds(1);

}  // namespace

asio::awaitable<zorl::Result<void>> serve_raw_stream(ConnectionIo& io,
                                                     std::shared_ptr<SharedState> shared,
                                                     rpc::Id id) {
  auto wake = io.wake();
  if (!wake) co_return zorl::fail(wake.error());
  auto frames = shared->raw_tx.subscribe(*wake);
  shared->raw_subscribers.fetch_add(1, std::memory_order_acq_rel);
  // exchange returns the old value, so of several streams opening at once just one sees false and
  // starts the task.
  if (!shared->raw_task_started.exchange(true, std::memory_order_acq_rel)) {
    start_raw_telemetry_task(io.socket().get_executor(), shared);
  }
  shared->raw_wake->notify();

  const std::string accepted_line = rpc::result_line(
      id,
      json::Object{
          {"accepted", true}, {"api_version", 40}, {"framing", "u32le"}, {"schema", "z17.raw.v1"}});
  auto accepted = co_await io.write(accepted_line);
  if (!accepted) co_return accepted;

  // Holding the pointer keeps the old block alive, so a new block cannot reuse its address and
  // pass for the one already sent.
  std::shared_ptr<const std::string> metadata_written;
  std::optional<zorl::Received<RawFrame>> waiting;
  for (;;) {
    if (!waiting) {
      auto received = frames.try_recv();
      if (received.status == zorl::RecvStatus::lagged) continue;  // lost frames are skipped
      // The closed status is kept like a frame and acted on further down.
      if (received.status != zorl::RecvStatus::empty) waiting = std::move(received);
    }
    const auto input = io.poll_input();
    if (!input && !waiting) {
      co_await io.wait_for_anything();
      continue;
    }
    // When both are ready, pick(2) chooses, since a fixed preference for frames could hide the
    // client's input.
    if (input && (!waiting || io.pick(2) == 0)) {
      // Any line or the end of input ends the stream; it is not a request.
      if (*input == Input::line || *input == Input::end) co_return zorl::Result<void>{};
      co_return zorl::fail(io.input_error());
    }

    auto received = std::move(*waiting);
    waiting.reset();
    if (received.status == zorl::RecvStatus::closed) co_return zorl::Result<void>{};
    const RawFrame& frame = *received.message;
    // Metadata is sent again only when the block itself changed, by identity.
    const bool with_metadata = metadata_written != frame.metadata && frame.metadata;
    std::vector<asio::const_buffer> blocks;
    if (with_metadata) blocks.push_back(asio::buffer(*frame.metadata));
    if (frame.record) blocks.push_back(asio::buffer(*frame.record));
    auto written = co_await io.write_within(blocks, kRawDrainDeadline,
                                            "raw telemetry receiver is not draining");
    if (!written) co_return written;
    if (with_metadata) metadata_written = frame.metadata;
  }
}

}  // namespace gaitd
