#include "gaitd/commissioning/power_request.hpp"

#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "gaitd/coroutine/await_elsewhere.hpp"
#include "zorl/child_process.hpp"
#include "zorl/helper_thread.hpp"
#include "zorl/utf8.hpp"

namespace gaitd::commissioning {
namespace {

// Enough of the scheduler's complaint to tell the operator what went wrong.
constexpr std::size_t ERROR_TEXT_CAP = 64 * 1024;

zorl::Result<void> cannot(const std::error_code& error) {
  return zorl::fail("cannot schedule Zero power request: " + error.message());
}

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
  // The thread holds nothing of the caller's runtime: the connection may
  // be gone by the time the scheduler exits.
  std::function<zorl::Result<void>(std::function<void()>)> on_its_own_thread =
      [](std::function<void()> job) -> zorl::Result<void> {
    const auto started = zorl::start_detached("power-request", std::move(job));
    if (!started) return zorl::fail(started.error().message());
    return {};
  };
  std::function<zorl::Result<void>()> work = [systemd_run = std::move(systemd_run),
                                              action = std::move(action)] {
    return schedule_power_action(systemd_run, action);
  };
  std::string prefix = "cannot schedule Zero power request: ";
  auto outcome = co_await await_elsewhere<void>(std::move(on_its_own_thread), std::move(work),
                                                std::move(prefix));
  co_return outcome;
}

}  // namespace gaitd::commissioning
