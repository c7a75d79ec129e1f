/*
 * Turns an RPC request into a bus command and waits for its answer without blocking a thread.
 * handle_bus_command parses the parameters, answers a calibration query from shared state, and
 * queues other commands for the bus loop together with the sender half of a reply channel.
 * wait_for_bus_reply then suspends the coroutine until an answer, a dropped sender or the
 * deadline. A reboot or shutdown first claims the queue's power flag, travels through the queue as
 * a Relax, and is scheduled once that relax has succeeded.
 */
#include "gaitd/commissioning/bus_command_request.hpp"

#include <unistd.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>

#include "gaitd/commissioning/power_request.hpp"
#include "gaitd/coroutine/nothrow_await.hpp"

namespace gaitd::commissioning {

namespace {

using namespace asio::experimental::awaitable_operators;
using Command = rpc::BusCommand;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint64_t kLongestCountedMs = 60000;

milliseconds counted(std::uint64_t duration_ms) {
  return milliseconds(std::min(duration_ms, kLongestCountedMs));
}

// The systemctl verb of a power command; none for the others.
std::optional<std::string_view> power_action(const Command& command) {
  if (std::holds_alternative<Command::Reboot>(command.command)) return "reboot";
  if (std::holds_alternative<Command::Shutdown>(command.command)) return "poweroff";
  return std::nullopt;
}

// Queues the entry; a refusal's text otherwise.
std::optional<std::string> enqueue(BusQueue& queue, BusCommandEntry entry) {
  // Relax bypasses push and its outcomes, so neither a full queue nor a pending power operation
  // refuses it here.
  if (std::holds_alternative<Command::Relax>(entry.command.command)) {
    queue.push_relax(std::move(entry));
    return std::nullopt;
  }
  switch (queue.push(entry)) {
    case PushOutcome::queued:
      return std::nullopt;
    case PushOutcome::full:
      return "bus command queue full";
    case PushOutcome::power_pending:
      return "Zero power operation pending; new movement refused";
  }
  return std::nullopt;
}

rpc::Response reply_of(const rpc::Id& id, BusReply reply) {
  if (!reply) return error_response(id, std::move(reply.error().text));
  return rpc::Response::from_serializable(id, std::move(*reply));
}

}  // namespace

rpc::Response error_response(const rpc::Id& id, std::string text) {
  return rpc::Response::failure(id, rpc::Error::invalid_request(std::move(text)));
}

// The duration is capped at 60 s before it is added, so a move of 90000 ms waits 15 + 60 = 75 s. A
// center adds fifteen durations: 2000 ms gives 135 + 30 = 165 s.
zorl::Duration bus_command_timeout(const Command& command) {
  if (const auto* move = std::get_if<Command::Move>(&command.command)) {
    return seconds(15) + counted(move->duration_ms);
  }
  if (const auto* center = std::get_if<Command::Center>(&command.command)) {
    return seconds(135) + 15 * counted(center->duration_ms);
  }
  return seconds(15);
}

asio::awaitable<BusReply> wait_for_bus_reply(BusReplyReceiver& receiver, zorl::Duration timeout) {
  const auto executor = co_await asio::this_coro::executor;
  // The stream descriptor closes the descriptor it holds, so it gets a duplicate and the receiver
  // keeps its own.
  const int fd = ::dup(receiver.ready()->native_handle());
  if (fd < 0) co_return zorl::fail(std::error_code(errno, std::system_category()).message());
  asio::posix::stream_descriptor ready(executor, fd);
  asio::steady_timer deadline(executor);
  // Set once outside the loop, so wakeups without an answer do not extend the wait.
  deadline.expires_after(timeout);
  for (;;) {
    // Checked before suspending, since an answer may already be there. A wakeup that brought
    // neither an answer nor a drop falls through to another wait.
    if (receiver.ready()->try_take() || receiver.answer() || receiver.sender_dropped()) {
      // The answer goes first because a sender may drop right after sending; testing the drop
      // first would turn that reply into a cancellation.
      if (auto answer = receiver.answer()) co_return *answer;
      if (receiver.sender_dropped()) {
        co_return zorl::fail("bus command cancelled because its controller stopped");
      }
    }
    auto woke = co_await (ready.async_wait(asio::posix::stream_descriptor::wait_read, nothrow) ||
                          deadline.async_wait(nothrow));
    if (woke.index() == 1) co_return zorl::fail("bus command timed out; check robot.busStatus");
  }
}

asio::awaitable<rpc::Response> handle_bus_command(std::shared_ptr<SharedState> shared, rpc::Id id,
                                                  std::optional<json::Value> params) {
  auto command = Command::read(params ? *params : json::Value(nullptr));
  if (!command) co_return error_response(id, "invalid bus command: " + command.error().text);
  if (std::holds_alternative<Command::CalibrationStatus>(command->command)) {
    const auto report = shared->calibration_report.load();
    if (!report) co_return error_response(id, "calibration not available yet");
    co_return rpc::Response::from_serializable(id, *report);
  }
  if (!shared->commissioning_active.load()) {
    co_return error_response(id, "raw bus commands require the running gaitd commissioning mode");
  }
  BusQueue& queue = shared->bus_queue;
  const auto action = power_action(*command);
  // This refusal does not go through `failed`: the flag belongs to the earlier power request, and
  // clearing it here would release that claim.
  if (action && !queue.claim_power()) {
    co_return error_response(id, "a Zero power operation is already pending");
  }
  // Whatever fails from here on frees the power flag this request took.
  const auto failed = [&](std::string text) {
    if (action) queue.clear_power();
    return error_response(id, std::move(text));
  };

  auto channel = make_bus_reply_channel();
  if (!channel) co_return failed("bus command queue unavailable");
  // The bus loop sees a power command as a plain relax; the systemctl part stays with this
  // coroutine.
  const Command queued = action ? Command{Command::Relax{}} : *command;
  if (auto refused = enqueue(queue, {queued, std::move(channel->sender)})) {
    co_return failed(std::move(*refused));
  }
  const zorl::Duration timeout = bus_command_timeout(*command);
  auto waiting = wait_for_bus_reply(channel->receiver, timeout);
  auto answer = co_await std::move(waiting);
  if (!action) co_return reply_of(id, std::move(answer));
  // If the relax fails or times out, nothing is scheduled and the flag is released.
  if (!answer) co_return failed(std::move(answer.error().text));

  auto scheduled = co_await schedule_power_action_aside(shared->systemd_run, std::string(*action));
  if (!scheduled) {
    co_return failed(std::move(scheduled.error().text));
  }
  // The power flag stays claimed on this path, so a second power command is still refused by
  // claim_power.
  co_return rpc::Response::from_serializable(
      id, json::Value(json::Object{{"delay_seconds", POWER_DELAY_SECONDS},
                                   {"power_action", std::string(*action)},
                                   {"scheduled", true},
                                   {"torque", "off"}}));
}

}  // namespace gaitd::commissioning
