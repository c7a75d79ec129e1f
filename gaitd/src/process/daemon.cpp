/*
 * Runs the whole process, from the command line to the exit status. main() builds the event loop
 * and the workers, then async_main() either finishes a tool, client or init command or loads the
 * parameters and enters run_daemon(). There the socket is claimed, the shared state built and the
 * control thread started, and the main thread waits while connections are served. Shared state and
 * intents link the control thread with the connections. The wait ends on a stop signal or when the
 * control thread ends, and the control thread is joined before the status is returned.
 */
#include "gaitd/process/daemon.hpp"

#include <fmt/format.h>
#include <asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "gaitd/api/raw_stream.hpp"
#include "gaitd/api/server_raw_task.hpp"
#include "gaitd/api/worker_pool.hpp"
#include "gaitd/process/control_thread_start.hpp"
#include "gaitd/process/daemon_race.hpp"
#include "gaitd/process/stop_signals.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"
#include "gaitd/seam/startup_status.hpp"
#include "gaitd/startup/args.hpp"
#include "gaitd/startup/daemon_startup.hpp"
#include "gaitd/startup/socket_claim.hpp"
#include "gaitd/startup/start_announcement.hpp"
#include "gaitd/tools/daemon_clients.hpp"
#include "zorl/log.hpp"

namespace gaitd {
namespace {

constexpr const char* STEP1_SUCCESS = "配置读取、实例锁、IPC socket、控制线程已启动";
constexpr const char* STEP1_CONTROL_ENDED =
    "控制线程意外结束；主服务退出并交由 systemd 恢复，具体原因见前一条日志";

// The main thread's loop for the start-up and the waits, and the workers
// that serve the connections.
struct Runtime {
  // The hint of 1 tells asio that only one thread will run this loop.
  asio::io_context main_loop{1};
  std::unique_ptr<WorkerPool> workers;
};

// Steps 10 to 19 of the start-up: the daemon itself.
int run_daemon(const Args& args, const gaitd_params::Params& params,
               const std::filesystem::path& params_path, Runtime& runtime,
               const DaemonSeams& seams) {
  auto& loop = runtime.main_loop;
  // Claimed before the shared state and the control thread exist, so a run that cannot have the
  // socket stops here without starting control.
  auto claimed = ipc::claim_and_bind(args.socket);
  if (!claimed) {
    zorl::log::error(zorl::log::daemon_target, "cannot claim robot IPC socket",
                     {{"path", args.socket.string()}, {"error", claimed.error().text}});
    return 1;
  }

  startup::announce_start();

  SharedStateInputs inputs;
  inputs.params = params;
  inputs.params_path = params_path;
  // Commissioning counts as read-only in the shared state, while the control thread below receives
  // the two flags separately.
  inputs.read_only = args.read_only || args.commissioning;
  inputs.commissioning = args.commissioning;
  inputs.unhealthy = args.unhealthy;
  inputs.busy = args.busy;
  auto created = SharedState::create(std::move(inputs));
  if (!created) {
    zorl::log::error(zorl::log::daemon_target, "cannot start the control loop",
                     {{"error", created.error().text}});
    return 1;
  }
  std::shared_ptr<SharedState> shared = std::move(*created);

  if (args.unhealthy) {
    zorl::log::warn(zorl::log::daemon_target,
                    "--unhealthy: will report unhealthy, so updates will roll back");
  }
  if (args.busy) {
    zorl::log::warn(zorl::log::daemon_target,
                    "--busy: will refuse restarts, so updates will be held off");
  }

  auto intents = std::make_shared<Intents>();
  // Filled in before the control thread and the connections start, so none of them can see it half
  // written. Without a report the field stays as it was created.
  if (auto report = startup::first_bus_report(args, params)) shared->bus_report.emplace(*report);

  // Ready before the thread exists, so that a failure leaves nothing running.
  DaemonRace race(loop);
  if (auto adopted = race.adopt(std::move(claimed->listener), *shared->control_exited); !adopted) {
    zorl::log::error(zorl::log::daemon_target, "cannot start the control loop",
                     {{"error", adopted.error().text}});
    return 1;
  }

  auto control = start_control_thread(seams.control_body, control::ThreadStart{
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
  // Past this check a thread is running, and the way out leads through the join below.
  if (!control) {
    zorl::log::error(zorl::log::daemon_target, "cannot start the control loop",
                     {{"error", control.error().text}});
    return 1;
  }
  startup_status::publish(*shared, 1, "success", STEP1_SUCCESS);

  raw_stream::install();
  // Serving never ends by itself, so one of the other two waits decided.
  const Ending ending =
      race.run(*runtime.workers, args.socket, shared, intents).value_or(Ending::control_exited);
  // Serving is over; a later run in this process (a test's) installs its own.
  install_raw_telemetry_task(nullptr);

  // Stays 1 when the control thread ended by itself, so the service manager sees a failure; a
  // requested stop by SIGTERM or SIGINT gives 0.
  int status = 1;
  if (ending == Ending::control_exited) {
    startup_status::publish(*shared, 1, "failed", STEP1_CONTROL_ENDED);
  } else {
    zorl::log::warn(zorl::log::daemon_target, "service shutdown requested",
                    {{"signal", ending == Ending::sigterm ? "SIGTERM" : "SIGINT"}});
    status = 0;
  }
  // Raised before the join, which blocks until the control body returns. Leaving without the join
  // would end the process, as a std::thread must not be destroyed while joinable.
  shared->shutting_down.store(true);
  control->join();
  std::error_code ignored;
  // The socket file goes last, and a failure to remove it does not change the exit status.
  std::filesystem::remove(args.socket, ignored);
  return status;
}

// Steps 1 to 9: what kind of run this is, up to the daemon's claim.
int async_main(int argc, const char* const* argv, Runtime& runtime, const DaemonSeams& seams) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // With SIGPIPE ignored, writing to a client or child that has closed its end returns an error
  // instead of killing the daemon. This disposition is process-wide, so it also covers the worker
  // threads already running.
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    std::fputs(fmt::format("cannot isolate broken pipes: {}\n", std::strerror(errno)).c_str(),
               stderr);
    return 1;
  }

  auto parsed = parse_args(argc, argv);
  if (!parsed) return report(parsed.error());
  const Args& args = *parsed;
  if (args.command) stop_signals::release();

  // A value means the command was handled here and is the exit status; an empty result means this
  // run is something else and goes on. The client and init steps below work the same way.
  if (auto status = clients::run_tool(args)) return *status;
  // Logging needs no setting up: the first line opens it with the filter
  // and colours of the environment.
  if (auto status = clients::run_client(args)) return *status;

  const auto file = args.params_file();
  zorl::log::info(zorl::log::daemon_target, "startup: read main configuration",
                  {{"step", 1}, {"status", "starting"}, {"path", file.path.string()}});
  auto loaded = gaitd_params::load(file.path, file.explicit_path);
  if (!loaded) {
    zorl::log::error(zorl::log::daemon_target, "startup: bad main configuration",
                     {{"step", 1}, {"status", "failed"}, {"error", loaded.error().text()}});
    return 1;
  }
  gaitd_params::Params params = std::move(*loaded);
  // Applied after the load, so the command line wins over the file, and before init and the
  // daemon, which both use the final values.
  if (auto applied = startup::apply_overrides(args, params); !applied) {
    zorl::log::error(zorl::log::daemon_target, applied.error().text);
    return 1;
  }
  if (auto status = clients::run_init(args, params)) return *status;
  return run_daemon(args, params, file.path, runtime, seams);
}

}  // namespace

int main(int argc, const char* const* argv, const DaemonSeams& seams) {
  // Optional, so that the construction can fail inside the try block while the object lives on to
  // the end of main().
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& failure) {
    std::fputs(fmt::format("Failed building the Runtime: {}\n", failure.what()).c_str(), stderr);
    return 1;
  }
  // The pool starts before the arguments are parsed, so tool and client commands run with it as
  // well.
  auto workers = WorkerPool::start(WorkerPool::default_count());
  if (!workers) {
    std::fputs(fmt::format("Failed building the Runtime: {}\n", workers.error().text).c_str(),
               stderr);
    return 1;
  }
  runtime->workers = std::move(*workers);
  // The status is kept rather than returned at once, so that early returns from async_main() also
  // reach the stop of the workers.
  const int status = async_main(argc, argv, *runtime, seams);
  // Connections still running end with the workers.
  runtime->workers->stop();
  return status;
}

}  // namespace gaitd
