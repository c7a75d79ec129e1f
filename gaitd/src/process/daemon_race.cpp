/*
 * Runs the event loop until SIGTERM, SIGINT or the control exit notice ends it, whichever comes
 * first. adopt() hands over the descriptors and must succeed before run(), which starts the waits
 * and the accept loop as coroutines on one io_context. The wait that completes first calls
 * finish(), which records the ending and cancels the rest, so the loop runs out of work and run()
 * returns.
 */
#include "gaitd/process/daemon_race.hpp"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>
#include <system_error>

#include "gaitd/process/stop_signals.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/startup/daemon_startup.hpp"
#include "zorl/log.hpp"

namespace gaitd {

DaemonRace::DaemonRace(asio::io_context& loop)
    : loop_(loop), acceptor_(loop), signals_(loop), control_exit_(loop) {}

zorl::Result<void> DaemonRace::adopt(ipc::OwnedFd listener, const zorl::Notifier& control_exited) {
  asio::error_code error;
  // Each OwnedFd gives up its descriptor only after assign succeeds, so there is one owner at a
  // time on either path.
  acceptor_.assign(asio::local::stream_protocol(), listener.get(), error);
  if (error) return zorl::fail(error.message());
  listener.release();
  // The asio object gets a duplicate, since it closes what it owns and the notifier keeps using
  // its own descriptor.
  ipc::OwnedFd exit_fd(::dup(control_exited.native_handle()));
  if (exit_fd.get() < 0) return zorl::fail(std::system_category().message(errno));
  control_exit_.assign(exit_fd.get(), error);
  if (error) return zorl::fail(error.message());
  exit_fd.release();
  return {};
}

std::optional<Ending> DaemonRace::run(WorkerPool& workers, const std::filesystem::path& path,
                                      const std::shared_ptr<SharedState>& shared,
                                      const std::shared_ptr<Intents>& intents) {
  // The signal handlers go in first, so that nobody who saw the daemon
  // serving can kill it with a signal it does not yet handle.
  asio::co_spawn(loop_, wait_for_signal(), asio::detached);
  asio::co_spawn(loop_, wait_for_control_exit(*shared->control_exited), asio::detached);
  accepting_.emplace(acceptor_, workers, shared, intents);
  asio::co_spawn(loop_, serve(path), asio::detached);
  loop_.run();
  return ending_;
}

asio::awaitable<void> DaemonRace::serve(std::filesystem::path path) {
  // Logged from the loop, after the signal waits above have taken their
  // signals: whoever reads this line may stop the daemon with one.
  zorl::log::info(zorl::log::daemon_target, "serving robot IPC",
                  {{"path", path.string()},
                   {"mode", startup::SOCKET_MODE_TEXT},
                   {"model_api", startup::MODEL_API}});
  co_await accepting_->run();
}

void DaemonRace::finish(Ending ending) {
  // The first ending stands; a later call changes nothing.
  if (ending_) return;
  ending_ = ending;
  asio::error_code ignored;
  if (accepting_) accepting_->stop();
  // Cancelled waits resume with an error and their coroutines return; a wait left pending would
  // keep loop_.run() from returning.
  signals_.cancel(ignored);
  control_exit_.cancel(ignored);
}

asio::awaitable<void> DaemonRace::wait_for_signal() {
  asio::error_code error;
  signals_.add(SIGTERM, error);
  if (error) {
    zorl::log::warn(zorl::log::daemon_target, "cannot listen for SIGTERM",
                    {{"error", error.message()}});
    // With no handler in place the signals are unblocked all the same, so that the default action
    // can still stop the process.
    stop_signals::release();
    co_return;
  }
  signals_.add(SIGINT, error);
  // A signal held since the start-up reaches the handler now.
  stop_signals::release();
  if (error) co_return;
  const int signal = co_await signals_.async_wait(asio::redirect_error(asio::use_awaitable, error));
  if (error || ending_) co_return;
  finish(signal == SIGTERM ? Ending::sigterm : Ending::sigint);
}

asio::awaitable<void> DaemonRace::wait_for_control_exit(zorl::Notifier& exited) {
  for (;;) {
    asio::error_code error;
    co_await control_exit_.async_wait(asio::posix::stream_descriptor::wait_read,
                                      asio::redirect_error(asio::use_awaitable, error));
    if (ending_ || error) co_return;
    // Readiness alone does not end the race: without a notice to take, the loop waits again.
    if (exited.try_take()) {
      finish(Ending::control_exited);
      co_return;
    }
  }
}

}  // namespace gaitd
