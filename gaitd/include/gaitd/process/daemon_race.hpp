#pragma once
// The three waits of a running daemon, on the main thread's own loop:
// serving the socket, SIGTERM or SIGINT, and the control thread's end. The
// first to finish stops the other two, and `run` returns which it was.
//
// Threads: the main thread only. Signals are waited for through the loop's
// signal handling; no code runs in a signal handler.
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>

#include <filesystem>
#include <memory>
#include <optional>

#include "gaitd/process/accept_loop.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "zorl/error.hpp"
#include "zorl/notifier.hpp"

namespace gaitd {

class SharedState;
class Intents;
class WorkerPool;

enum class Ending { sigterm, sigint, control_exited };

class DaemonRace {
 public:
  explicit DaemonRace(asio::io_context& loop);

  // Hands the listener and a copy of the control-exit descriptor to the loop;
  // fails when the descriptors cannot be taken (nothing is started then).
  zorl::Result<void> adopt(ipc::OwnedFd listener, const zorl::Notifier& control_exited);

  // Runs the loop until one wait decides; connections go to `workers`.
  // None only when the loop stopped without a decision.
  std::optional<Ending> run(WorkerPool& workers, const std::filesystem::path& path,
                            const std::shared_ptr<SharedState>& shared,
                            const std::shared_ptr<Intents>& intents);

 private:
  void finish(Ending ending);
  asio::awaitable<void> serve(std::filesystem::path path);
  asio::awaitable<void> wait_for_signal();
  asio::awaitable<void> wait_for_control_exit(zorl::Notifier& exited);

  asio::io_context& loop_;
  std::optional<Ending> ending_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::signal_set signals_;
  asio::posix::stream_descriptor control_exit_;
  std::optional<AcceptLoop> accepting_;
};

}  // namespace gaitd
