#include "gaitd/api/connection_server.hpp"

#include "gaitd/api/handlers/server_bus.hpp"
#include "gaitd/api/handlers/server_queries.hpp"
#include "gaitd/api/intent_requests.hpp"
#include "gaitd/api/server_connection_io.hpp"
#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/api/server_file_worker.hpp"
#include "gaitd/api/server_raw_stream.hpp"
#include "gaitd/api/server_startup_stream.hpp"
#include "gaitd/api/server_streams.hpp"
#include "gaitd/commissioning/bus_command_request.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/seam/shared_state.hpp"

#include <rpc/lines.hpp>
#include <rpc/method.hpp>
#include <zorl/broadcast.hpp>
#include <zorl/log.hpp>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <sys/socket.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace gaitd {

namespace {

using Socket = asio::local::stream_protocol::socket;

struct PeerCredentials {
  std::uint32_t uid = 0;
  std::optional<std::int32_t> pid;
};

zorl::Result<PeerCredentials> peer_credentials(Socket& socket) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
    return zorl::fail(std::error_code(errno, std::system_category()).message());
  }
  PeerCredentials peer{cred.uid, std::nullopt};
  if (cred.pid > 0) peer.pid = cred.pid;
  return peer;
}

bool is_control_request(const rpc::Request& request) {
  const std::string_view method = request.method;
  if (method == "robot.enable" || method == "robot.init" || method == "robot.relax" ||
      method == "robot.shutdown") {
    return true;
  }
  if (method != "robot.busCommand" || !request.params) return false;
  const auto* params = request.params->if_object();
  const auto* action = params ? params->find("action") : nullptr;
  return action && action->is_string() && action->as_string() == "relax";
}

class Connection {
 public:
  Connection(Socket socket, std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents)
      : io_(std::move(socket), kMaxRequestLine),
        shared_(std::move(shared)),
        intents_(std::move(intents)) {}

  asio::awaitable<zorl::Result<void>> run();

 private:
  // What a request line calls for: a reply to write, or a stream to become.
  enum class Next { requests, raw_stream, startup_stream };
  struct LineOutcome {
    std::optional<rpc::Response> reply;
    Next next = Next::requests;
    std::optional<rpc::Id> id;
    // A call that may block, for the file worker to answer.
    std::optional<rpc::Method> file_call{};
    // A bus command's params, for the commissioning service to answer.
    std::optional<std::optional<json::Value>> bus_command{};
    // A result that never changes, written as JSON once: the reply to write
    // with the id.
    const std::string* result_text = nullptr;
  };

  // Temporaries never cross a co_await here: g++ 12 may destroy them twice.
  asio::awaitable<zorl::Result<void>> serve_requests();
  // The line the framer holds. Runs to its end without waiting; the caller
  // writes the reply.
  zorl::Result<LineOutcome> on_line();

  // --- subscriptions of request mode ---
  zorl::Result<void> subscribe_states(std::optional<std::uint32_t> hz);
  zorl::Result<void> subscribe_chorale();
  // Takes the next message of a receiver into its slot, unless one waits there.
  void refill_state();
  void refill_chorale();
  // The connection now carries one of the streams that take it whole.
  void drop_subscriptions() {
    states_.reset();
    chorale_.reset();
  }

  ConnectionIo io_;
  std::string reply_line_;
  std::shared_ptr<SharedState> shared_;
  std::shared_ptr<Intents> intents_;
  PeerCredentials peer_;

  struct StateSubscription {
    // Shared with the publisher, which asks it before waking this connection.
    std::shared_ptr<StateThinning> thinning;
    zorl::BroadcastReceiver<std::shared_ptr<const PublishedState>> receiver;
    std::optional<zorl::Received<std::shared_ptr<const PublishedState>>> waiting;
    // Lost from the ring but not reported yet.
    std::uint64_t lost = 0;
  };
  struct ChoraleSubscription {
    zorl::BroadcastReceiver<std::shared_ptr<const rpc::ChoraleAdvertise>> receiver;
    std::optional<zorl::Received<std::shared_ptr<const rpc::ChoraleAdvertise>>> waiting;
  };
  std::optional<StateSubscription> states_;
  std::optional<ChoraleSubscription> chorale_;
};

zorl::Result<void> Connection::subscribe_states(std::optional<std::uint32_t> hz) {
  auto wake = io_.wake();
  if (!wake) return zorl::fail(wake.error());
  states_.reset();
  auto thinning = std::make_shared<StateThinning>(subscribe_period(hz));
  auto receiver = shared_->state_tx.subscribe(
      *wake, [thinning](const std::shared_ptr<const PublishedState>& state) {
        return thinning->worth_waking(state->published_at());
      });
  states_.emplace(StateSubscription{std::move(thinning), std::move(receiver), std::nullopt});
  return {};
}

zorl::Result<void> Connection::subscribe_chorale() {
  auto wake = io_.wake();
  if (!wake) return zorl::fail(wake.error());
  chorale_.reset();
  chorale_.emplace(ChoraleSubscription{shared_->chorale_tx.subscribe(*wake), std::nullopt});
  return {};
}

void Connection::refill_state() {
  if (!states_ || states_->waiting) return;
  for (;;) {
    auto received = states_->receiver.try_recv();
    if (received.status == zorl::RecvStatus::lagged) {
      states_->lost += received.lost;
      continue;
    }
    if (received.status == zorl::RecvStatus::empty) return;
    // States the ring overwrote before the oldest it still holds were
    // published even earlier; when the rate drops that one, it would have
    // dropped them too, and this connection is not behind.
    if (states_->lost != 0) {
      const bool behind = received.status != zorl::RecvStatus::message ||
                          states_->thinning->worth_waking((*received.message)->published_at());
      if (behind) {
        zorl::log::debug(zorl::log::daemon_target, "state subscriber fell behind",
                         {{"dropped", states_->lost}});
      }
      states_->lost = 0;
    }
    states_->waiting = std::move(received);
    return;
  }
}

void Connection::refill_chorale() {
  if (!chorale_ || chorale_->waiting) return;
  for (;;) {
    auto received = chorale_->receiver.try_recv();
    if (received.status == zorl::RecvStatus::lagged) {
      zorl::log::debug(zorl::log::daemon_target, "chorale subscriber fell behind",
                       {{"dropped", received.lost}});
      continue;
    }
    if (received.status != zorl::RecvStatus::empty) chorale_->waiting = std::move(received);
    return;
  }
}

asio::awaitable<zorl::Result<void>> Connection::run() {
  auto peer = peer_credentials(io_.socket());
  if (!peer) co_return zorl::fail(peer.error());
  peer_ = *peer;
  if (auto started = io_.start(); !started) co_return started;
  // Spawned rather than awaited in place: g++ 12 mistakes Asio's frame
  // allocator for a mismatched new and delete once this frame inlines the
  // next one's.
  co_return co_await asio::co_spawn(io_.socket().get_executor(), serve_requests(),
                                    asio::use_awaitable);
}

asio::awaitable<zorl::Result<void>> Connection::serve_requests() {
  enum class Source { input, state, chorale };
  for (;;) {
    refill_state();
    refill_chorale();
    const auto input = io_.poll_input();
    const bool state_ready = states_ && states_->waiting;
    const bool chorale_ready = chorale_ && chorale_->waiting;
    const std::size_t ready_count = std::size_t{input.has_value()} + state_ready + chorale_ready;
    if (ready_count == 0) {
      co_await io_.wait_for_anything();
      continue;
    }
    // The n-th of the ready sources, in the order input, state, chorale.
    std::size_t n = io_.pick(ready_count);
    Source source = Source::chorale;
    if (input && n-- == 0) {
      source = Source::input;
    } else if (state_ready && n-- == 0) {
      source = Source::state;
    }

    switch (source) {
      case Source::input: {
        if (*input == Input::end) co_return zorl::Result<void>{};
        if (*input != Input::line) co_return zorl::fail(io_.input_error());
        auto outcome = on_line();
        io_.consume_input();
        if (!outcome) co_return zorl::fail(outcome.error());
        if (outcome->file_call) {
          auto call =
              call_on_file_worker(shared_, intents_, *outcome->id, std::move(*outcome->file_call));
          auto answered = co_await std::move(call);
          if (!answered) co_return zorl::fail(answered.error());
          outcome->reply = std::move(*answered);
        }
        if (outcome->bus_command) {
          auto answer = commissioning::handle_bus_command(shared_, *outcome->id,
                                                          std::move(*outcome->bus_command));
          outcome->reply = co_await std::move(answer);
        }
        // Written into the connection's own buffer, which keeps its room.
        reply_line_.clear();
        if (outcome->result_text) {
          rpc::append_result_line(reply_line_, *outcome->id, *outcome->result_text);
        } else if (outcome->reply) {
          rpc::append_response_line(reply_line_, *outcome->reply);
        }
        if (!reply_line_.empty()) {
          auto written = co_await io_.write(reply_line_);
          if (!written) co_return written;
        }
        if (outcome->next == Next::raw_stream) {
          drop_subscriptions();
          co_return co_await serve_raw_stream(io_, shared_, *outcome->id);
        }
        if (outcome->next == Next::startup_stream) {
          drop_subscriptions();
          co_return co_await serve_startup_stream(io_, *shared_, outcome->id);
        }
        break;
      }
      case Source::state: {
        auto received = std::move(*states_->waiting);
        states_->waiting.reset();
        if (received.status == zorl::RecvStatus::closed) co_return zorl::Result<void>{};
        const PublishedState& state = **received.message;
        // A state dropped by the rate costs no formatting; a forwarded one is
        // formatted once for every subscriber.
        if (!states_->thinning->admit(state.published_at())) break;
        auto written = co_await io_.write(state.line());
        if (!written) co_return written;
        break;
      }
      case Source::chorale: {
        auto received = std::move(*chorale_->waiting);
        chorale_->waiting.reset();
        if (received.status == zorl::RecvStatus::closed) co_return zorl::Result<void>{};
        const auto beacon = rpc::Method::of<rpc::MethodId::chorale_beacon>(**received.message);
        const std::string line = rpc::request_line(beacon.to_notification());
        auto written = co_await io_.write(line);
        if (!written) co_return written;
        break;
      }
    }
  }
}

zorl::Result<Connection::LineOutcome> Connection::on_line() {
  const auto reply = [](rpc::Response response) {
    return LineOutcome{std::move(response), Next::requests, std::nullopt};
  };
  const LineFramer::Line& framed = io_.line();
  if (framed.blank) return LineOutcome{};
  if (framed.too_long) {
    return reply(
        rpc::Response::failure(std::nullopt, rpc::Error::invalid_request("request too large")));
  }

  // The whole line is read, not the trimmed one.
  auto request = rpc::Request::read(framed.text);
  if (!request) {
    return reply(rpc::Response::failure(
        std::nullopt, rpc::Error{rpc::kParseError, std::move(request.error().text), {}}));
  }

  if (is_control_request(*request)) {
    const std::string pid = peer_.pid ? std::to_string(*peer_.pid) : std::string("unknown");
    zorl::log::warn(zorl::log::daemon_target,
                    "control request received (not execution confirmation)",
                    {{"method", request->method}, {"peer_uid", peer_.uid}, {"peer_pid", pid}});
  }

  const std::string_view method = request->method;
  const std::optional<rpc::Id>& id = request->id;

  if (method == "robot.rawSubscribe") {
    if (!id) return LineOutcome{};
    const json::Value no_params = json::Object{};
    auto params = rpc::read_params<rpc::RawSubscribeParams>(
        request->params ? request->params : std::optional<json::Value>(no_params));
    if (!params) return reply(rpc::Response::failure(id, std::move(params.error())));
    return LineOutcome{std::nullopt, Next::raw_stream, id};
  }
  const auto bus_command = [&](std::optional<json::Value> params) {
    return LineOutcome{
        .reply = std::nullopt, .next = Next::requests, .id = id, .bus_command = std::move(params)};
  };
  if (shared_->commissioning && (method == "robot.stop" || method == "robot.relax")) {
    if (!id) return LineOutcome{};
    return bus_command(json::Value(json::Object{{"action", "relax"}}));
  }
  if (method == "robot.busStatus") {
    if (!id) return LineOutcome{};
    return reply(bus_status_reply(*shared_, *id));
  }
  if (method == "robot.busCommand") {
    if (!id) return LineOutcome{};
    return bus_command(request->params);
  }
  if (method == "robot.startupSubscribe")
    return LineOutcome{std::nullopt, Next::startup_stream, id};

  auto parsed = rpc::Method::from_request(*request);
  if (!id) {
    // Notifications are never answered, and a read-only daemon takes none.
    if (!shared_->read_only && parsed) intents::apply(*shared_, *intents_, *parsed);
    return LineOutcome{};
  }
  if (!parsed) return reply(rpc::Response::failure(id, std::move(parsed.error())));

  // A stream is opened only when its call is accepted: a read-only daemon
  // refuses these calls, so its clients are never streamed to.
  if (!shared_->read_only) {
    if (parsed->id() == rpc::MethodId::robot_subscribe) {
      if (auto made = subscribe_states(parsed->record<rpc::SubscribeParams>()->hz); !made) {
        return zorl::fail(made.error());
      }
    } else if (parsed->id() == rpc::MethodId::chorale_subscribe) {
      if (auto made = subscribe_chorale(); !made) return zorl::fail(made.error());
    }
  }
  if (runs_on_file_worker(parsed->id())) {
    return LineOutcome{std::nullopt, Next::requests, id, std::move(*parsed)};
  }
  if (parsed->id() == rpc::MethodId::hello) {
    return LineOutcome{.reply = std::nullopt,
                       .next = Next::requests,
                       .id = id,
                       .result_text = &queries::hello_text()};
  }
  return reply(handle_call(*shared_, *intents_, *id, *parsed));
}

asio::awaitable<zorl::Result<void>> serve_guarded(Connection& connection) {
  try {
    co_return co_await connection.run();
  } catch (const std::exception& e) {
    co_return zorl::fail(e.what());
  }
}

}  // namespace

asio::awaitable<void> serve_connection(asio::local::stream_protocol::socket socket,
                                       std::shared_ptr<SharedState> shared,
                                       std::shared_ptr<Intents> intents) {
  auto connection =
      std::make_unique<Connection>(std::move(socket), std::move(shared), std::move(intents));
  const zorl::Result<void> ended = co_await serve_guarded(*connection);
  if (!ended)
    zorl::log::debug(zorl::log::daemon_target, "connection ended", {{"error", ended.error().text}});
}

}  // namespace gaitd
