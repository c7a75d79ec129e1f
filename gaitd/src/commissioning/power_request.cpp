#include "gaitd/commissioning/power_request.hpp"

#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "gaitd/api/nothrow_await.hpp"
#include "zorl/child_process.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/notifier.hpp"
#include "zorl/swap_cell.hpp"
#include "zorl/utf8.hpp"

namespace gaitd::commissioning {
namespace {

// Enough of the scheduler's complaint to tell the operator what went wrong.
constexpr std::size_t ERROR_TEXT_CAP = 64 * 1024;

zorl::Result<void> cannot(const std::error_code& error) {
  return zorl::fail("cannot schedule Zero power request: " + error.message());
}

// What the helper thread hands back to the waiting connection.
struct PendingAction {
  zorl::SwapCell<zorl::Result<void>> outcome;
  std::shared_ptr<zorl::Notifier> done;
};

}  // namespace

zorl::Result<void> schedule_power_action(const std::filesystem::path& systemd_run,
                                         std::string_view action) {
  // By its absolute path: no PATH lookup decides what reboots the robot.
  auto child = zorl::ChildProcess::spawn(
      {systemd_run.string(), "--quiet", "--collect",
       "--on-active=" + std::to_string(POWER_DELAY_SECONDS) + "s",
       "--timer-property=AccuracySec=1s", "/usr/bin/systemctl", std::string(action)},
      {.errors = zorl::ChildStream::pipe, .die_with_parent = true});
  if (!child) return cannot(child.error());
  const auto ended = zorl::collect(*child, ERROR_TEXT_CAP);
  if (!ended) return cannot(ended.error());
  if (!ended->status.success()) {
    return zorl::fail("Zero power request failed: " + zorl::replace_invalid_utf8(ended->errors));
  }
  return {};
}

asio::awaitable<zorl::Result<void>> schedule_power_action_aside(std::filesystem::path systemd_run,
                                                                std::string action) {
  auto done = zorl::Notifier::create();
  if (!done) co_return zorl::fail(done.error());
  const int fd = ::dup((*done)->native_handle());
  if (fd < 0) co_return cannot(std::error_code(errno, std::system_category()));
  asio::posix::stream_descriptor wake(co_await asio::this_coro::executor, fd);

  // The thread holds nothing of the caller's runtime: the connection may
  // be gone by the time the scheduler exits.
  auto pending = std::make_shared<PendingAction>();
  pending->done = std::move(*done);
  const auto started = zorl::start_detached(
      "power-request", [pending, systemd_run = std::move(systemd_run), action = std::move(action)] {
        pending->outcome.emplace(schedule_power_action(systemd_run, action));
        pending->done->notify();
      });
  if (!started) co_return cannot(started.error());
  for (;;) {
    const auto [error] =
        co_await wake.async_wait(asio::posix::stream_descriptor::wait_read, nothrow);
    if (error) co_return zorl::fail(error.message());
    if (pending->done->try_take()) break;
  }
  co_return *pending->outcome.load();
}

}  // namespace gaitd::commissioning
