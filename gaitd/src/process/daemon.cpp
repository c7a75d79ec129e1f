#include "gaitd/process/daemon.hpp"

#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "gaitd/process/args.hpp"
#include "gaitd/api/connection_server.hpp"
#include "gaitd/tools/daemon_clients.hpp"
#include "gaitd/process/daemon_startup.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/process/socket_claim.hpp"
#include "gaitd/process/start_announcement.hpp"
#include "gaitd/process/startup_status.hpp"
#include "gaitd/process/stop_signals.hpp"
#include "zorl/log.hpp"

namespace gaitd {
namespace {

using stream_protocol = asio::local::stream_protocol;

constexpr const char* STEP1_SUCCESS = "配置读取、实例锁、IPC socket、控制线程已启动";
constexpr const char* STEP1_CONTROL_ENDED =
    "控制线程意外结束；主服务退出并交由 systemd 恢复，具体原因见前一条日志";

// How the run ended: the first of the three waits to finish.
enum class Ending { sigterm, sigint, control_exited };

// The three waits of a running daemon, on the main thread's own loop. The
// first to finish closes or cancels the other two.
class Race {
 public:
  explicit Race(asio::io_context& loop) : acceptor_(loop), signals_(loop), control_exit_(loop) {}

  // Hands the listener and a copy of the control-exit descriptor to the loop.
  zorl::Result<void> adopt(ipc::OwnedFd listener, const zorl::Notifier& control_exited) {
    asio::error_code error;
    acceptor_.assign(stream_protocol(), listener.get(), error);
    if (error) return zorl::fail(error.message());
    listener.release();
    ipc::OwnedFd exit_fd(::dup(control_exited.native_handle()));
    if (exit_fd.get() < 0) return zorl::fail(std::system_category().message(errno));
    control_exit_.assign(exit_fd.get(), error);
    if (error) return zorl::fail(error.message());
    exit_fd.release();
    return {};
  }

  std::optional<Ending> run(asio::io_context& loop, asio::io_context& workers,
                            const std::filesystem::path& path,
                            const std::shared_ptr<SharedState>& shared,
                            const std::shared_ptr<Intents>& intents) {
    // The signal handlers go in first, so that nobody who saw the daemon
    // serving can kill it with a signal it does not yet handle.
    asio::co_spawn(loop, wait_for_signal(), asio::detached);
    asio::co_spawn(loop, wait_for_control_exit(*shared->control_exited), asio::detached);
    asio::co_spawn(loop, serve(workers, path, shared, intents), asio::detached);
    loop.run();
    return ending_;
  }

 private:
  void finish(Ending ending) {
    if (ending_) return;
    ending_ = ending;
    asio::error_code ignored;
    acceptor_.close(ignored);
    signals_.cancel(ignored);
    control_exit_.cancel(ignored);
  }

  asio::awaitable<void> serve(asio::io_context& workers, std::filesystem::path path,
                              std::shared_ptr<SharedState> shared,
                              std::shared_ptr<Intents> intents) {
    zorl::log::info("gaitd", "serving robot IPC",
                    {{"path", path.string()},
                     {"mode", startup::SOCKET_MODE_TEXT},
                     {"model_api", startup::MODEL_API}});
    for (;;) {
      asio::error_code error;
      stream_protocol::socket socket = co_await acceptor_.async_accept(
          workers, asio::redirect_error(asio::use_awaitable, error));
      if (ending_) co_return;
      if (error) {
        zorl::log::warn("gaitd", "accept failed", {{"error", error.message()}});
        continue;
      }
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serve_connection(std::move(socket), shared, intents),
                     asio::detached);
    }
  }

  asio::awaitable<void> wait_for_signal() {
    asio::error_code error;
    signals_.add(SIGTERM, error);
    if (error) {
      zorl::log::warn("gaitd", "cannot listen for SIGTERM", {{"error", error.message()}});
      stop_signals::release();
      co_return;
    }
    signals_.add(SIGINT, error);
    // A signal held since the start-up reaches the handler now.
    stop_signals::release();
    if (error) co_return;
    const int signal =
        co_await signals_.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (error || ending_) co_return;
    finish(signal == SIGTERM ? Ending::sigterm : Ending::sigint);
  }

  asio::awaitable<void> wait_for_control_exit(zorl::Notifier& exited) {
    for (;;) {
      asio::error_code error;
      co_await control_exit_.async_wait(asio::posix::stream_descriptor::wait_read,
                                        asio::redirect_error(asio::use_awaitable, error));
      if (ending_ || error) co_return;
      if (exited.try_take()) {
        finish(Ending::control_exited);
        co_return;
      }
    }
  }

  std::optional<Ending> ending_;
  stream_protocol::acceptor acceptor_;
  asio::signal_set signals_;
  asio::posix::stream_descriptor control_exit_;
};

// The main thread's loop for the start-up and the waits, and the workers
// that serve the connections.
struct Runtime {
  asio::io_context main_loop{1};
  asio::io_context workers;
};

zorl::Result<std::thread> start_control_thread(const DaemonSeams& seams,
                                               control::ThreadStart start) {
  try {
    std::thread thread(seams.control_body, std::move(start));
    ::pthread_setname_np(thread.native_handle(), "control");
    return thread;
  } catch (const std::system_error& failure) {
    return zorl::fail(failure.code().message());
  }
}

// Steps 10 to 19 of the start-up: the daemon itself.
int run_daemon(const Args& args, const gaitd_params::Params& params,
               const std::filesystem::path& params_path, Runtime& runtime,
               const DaemonSeams& seams) {
  auto& loop = runtime.main_loop;
  auto claimed = ipc::claim_and_bind(args.socket);
  if (!claimed) {
    zorl::log::error("gaitd", "cannot claim robot IPC socket",
                     {{"path", args.socket.string()}, {"error", claimed.error().text}});
    return 1;
  }

  startup::announce_start();

  SharedStateInputs inputs;
  inputs.params = params;
  inputs.params_path = params_path;
  inputs.read_only = args.read_only || args.commissioning;
  inputs.commissioning = args.commissioning;
  inputs.unhealthy = args.unhealthy;
  inputs.busy = args.busy;
  auto created = SharedState::create(std::move(inputs));
  if (!created) {
    zorl::log::error("gaitd", "cannot start the control loop", {{"error", created.error().text}});
    return 1;
  }
  std::shared_ptr<SharedState> shared = std::move(*created);

  if (args.unhealthy) {
    zorl::log::warn("gaitd", "--unhealthy: will report unhealthy, so updates will roll back");
  }
  if (args.busy) {
    zorl::log::warn("gaitd", "--busy: will refuse restarts, so updates will be held off");
  }

  auto intents = std::make_shared<Intents>();
  if (auto report = startup::first_bus_report(args, params)) shared->bus_report.emplace(*report);

  // Ready before the thread exists, so that a failure leaves nothing running.
  Race race(loop);
  if (auto adopted = race.adopt(std::move(claimed->listener), *shared->control_exited); !adopted) {
    zorl::log::error("gaitd", "cannot start the control loop", {{"error", adopted.error().text}});
    return 1;
  }

  auto control = start_control_thread(seams, control::ThreadStart{
                                                 .params = params,
                                                 .params_path = params_path.string(),
                                                 .sim = args.sim,
                                                 .period = params.control_period(),
                                                 .shared = shared,
                                                 .intents = intents,
                                                 .power_off = seams.power_off,
                                                 .commissioning = args.commissioning,
                                                 .read_only = args.read_only,
                                                 .fake = args.fake,
                                             });
  if (!control) {
    zorl::log::error("gaitd", "cannot start the control loop", {{"error", control.error().text}});
    return 1;
  }
  startup_status::publish(*shared, 1, "success", STEP1_SUCCESS);

  // Serving never ends by itself, so one of the other two waits decided.
  const Ending ending = race.run(loop, runtime.workers, args.socket, shared, intents)
                            .value_or(Ending::control_exited);

  int status = 1;
  if (ending == Ending::control_exited) {
    startup_status::publish(*shared, 1, "failed", STEP1_CONTROL_ENDED);
  } else {
    zorl::log::warn("gaitd", "service shutdown requested",
                    {{"signal", ending == Ending::sigterm ? "SIGTERM" : "SIGINT"}});
    status = 0;
  }
  shared->shutting_down.store(true);
  control->join();
  std::error_code ignored;
  std::filesystem::remove(args.socket, ignored);
  return status;
}

// Steps 1 to 9: what kind of run this is, up to the daemon's claim.
int async_main(int argc, const char* const* argv, Runtime& runtime, const DaemonSeams& seams) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    std::fputs(fmt::format("cannot isolate broken pipes: {}\n", std::strerror(errno)).c_str(),
               stderr);
    return 1;
  }

  auto parsed = parse_args(argc, argv);
  if (!parsed) return report(parsed.error());
  const Args& args = *parsed;
  if (args.command) stop_signals::release();

  if (auto status = clients::run_tool(args)) return *status;
  // Logging needs no setting up: the first line opens it with the filter
  // and colours of the environment.
  if (auto status = clients::run_client(args)) return *status;

  const auto file = args.params_file();
  zorl::log::info("gaitd", "startup: read main configuration",
                  {{"step", 1}, {"status", "starting"}, {"path", file.path.string()}});
  auto loaded = gaitd_params::load(file.path, file.explicit_path);
  if (!loaded) {
    zorl::log::error("gaitd", "startup: bad main configuration",
                     {{"step", 1}, {"status", "failed"}, {"error", loaded.error().text()}});
    return 1;
  }
  gaitd_params::Params params = std::move(*loaded);
  if (auto applied = startup::apply_overrides(args, params); !applied) {
    zorl::log::error("gaitd", applied.error().text);
    return 1;
  }
  if (auto status = clients::run_init(args, params)) return *status;
  return run_daemon(args, params, file.path, runtime, seams);
}

}  // namespace

int main(int argc, const char* const* argv, const DaemonSeams& seams) {
  std::optional<Runtime> runtime;
  std::vector<std::thread> pool;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  try {
    runtime.emplace();
    keep_running.emplace(runtime->workers.get_executor());
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      pool.emplace_back([&workers = runtime->workers] { workers.run(); });
    }
  } catch (const std::exception& failure) {
    std::fputs(fmt::format("Failed building the Runtime: {}\n", failure.what()).c_str(), stderr);
    if (runtime) runtime->workers.stop();
    for (auto& thread : pool) thread.join();
    return 1;
  }

  const int status = async_main(argc, argv, *runtime, seams);

  // Connections still running end with the runtime.
  keep_running.reset();
  runtime->workers.stop();
  for (auto& thread : pool) thread.join();
  return status;
}

}  // namespace gaitd
