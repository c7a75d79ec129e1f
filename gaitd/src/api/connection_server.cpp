#include "gaitd/api/connection_server.hpp"

#include "gaitd/api/intent_requests.hpp"
#include "gaitd/seam/intents.hpp"
#include "gaitd/api/handlers/server_bus.hpp"
#include "gaitd/api/server_dispatch.hpp"
#include "gaitd/api/server_file_worker.hpp"
#include "gaitd/api/server_line_framer.hpp"
#include "gaitd/api/server_raw_task.hpp"
#include "gaitd/api/server_streams.hpp"
#include "gaitd/seam/shared_state.hpp"

#include <rpc/lines.hpp>
#include <rpc/method.hpp>
#include <rpc/robot_state.hpp>
#include <zorl/broadcast.hpp>
#include <zorl/log.hpp>
#include <zorl/notifier.hpp>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace gaitd {

namespace {

using Socket = asio::local::stream_protocol::socket;
using namespace asio::experimental::awaitable_operators;

constexpr auto nothrow = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadBufferSize = 8192;
constexpr auto kRawDrainDeadline = std::chrono::seconds(1);
constexpr const char* kTarget = "gaitd";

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

// Seeds differ per connection so that no two pick their sources alike; they
// are fixed per process start so that a run can be repeated.
std::uint32_t next_seed() {
  static std::atomic<std::uint32_t> counter{0x5eed};
  return counter.fetch_add(0x9E3779B9u, std::memory_order_relaxed);
}

// What the client sent next.
enum class Input { line, end, invalid_utf8, failed };

class Connection {
 public:
  Connection(Socket socket, std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents)
      : socket_(std::move(socket)),
        shared_(std::move(shared)),
        intents_(std::move(intents)),
        framer_(kMaxRequestLine),
        rng_(next_seed()) {}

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
  };

  asio::awaitable<zorl::Result<void>> serve_requests();
  // The line the framer holds. Runs to its end without waiting; the caller
  // writes the reply.
  zorl::Result<LineOutcome> on_line();
  asio::awaitable<zorl::Result<void>> serve_raw_stream(rpc::Id id);
  asio::awaitable<zorl::Result<void>> serve_startup_stream(std::optional<rpc::Id> id);

  // --- reading ---
  std::optional<Input> poll_input();
  void consume_input() { input_.reset(); }
  zorl::Error input_error() const;

  // --- waiting: for the socket to become readable or `wake_` to get a permit ---
  zorl::Result<void> ensure_wake();
  asio::awaitable<void> wait_for_anything();

  // --- subscriptions of request mode ---
  void subscribe_states(std::optional<std::uint32_t> hz);
  void subscribe_chorale();
  // Takes the next message of a receiver into its slot, unless one waits there.
  void refill_state();
  void refill_chorale();

  // Temporaries never cross a co_await here: g++ 12 may destroy them twice.
  asio::awaitable<zorl::Result<void>> write(const std::string& line);
  std::size_t pick(std::size_t ready_count) {
    return ready_count < 2 ? 0
                           : std::uniform_int_distribution<std::size_t>(0, ready_count - 1)(rng_);
  }

  Socket socket_;
  std::shared_ptr<SharedState> shared_;
  std::shared_ptr<Intents> intents_;
  PeerCredentials peer_;

  std::array<char, kReadBufferSize> buffer_{};
  std::string_view unread_;
  bool end_of_input_ = false;
  std::string read_error_;
  LineFramer framer_;
  std::optional<Input> input_;  // taken from the socket, not handled yet

  std::shared_ptr<zorl::Notifier> wake_;
  std::optional<asio::posix::stream_descriptor> wake_descriptor_;

  struct StateSubscription {
    zorl::BroadcastReceiver<std::shared_ptr<const rpc::RobotState>> receiver;
    StateThinning thinning;
    std::optional<zorl::Received<std::shared_ptr<const rpc::RobotState>>> waiting;
  };
  struct ChoraleSubscription {
    zorl::BroadcastReceiver<std::shared_ptr<const rpc::ChoraleAdvertise>> receiver;
    std::optional<zorl::Received<std::shared_ptr<const rpc::ChoraleAdvertise>>> waiting;
  };
  std::optional<StateSubscription> states_;
  std::optional<ChoraleSubscription> chorale_;

  std::minstd_rand rng_;
};

std::optional<Input> Connection::poll_input() {
  if (input_) return input_;
  for (;;) {
    if (!unread_.empty()) {
      switch (framer_.feed(unread_)) {
        case LineFramer::Outcome::line:
          return input_ = Input::line;
        case LineFramer::Outcome::invalid_utf8:
          return input_ = Input::invalid_utf8;
        case LineFramer::Outcome::need_more:
          continue;
      }
    }
    if (end_of_input_) {
      switch (framer_.finish()) {
        case LineFramer::Outcome::line:
          return input_ = Input::line;
        case LineFramer::Outcome::invalid_utf8:
          return input_ = Input::invalid_utf8;
        case LineFramer::Outcome::need_more:
          return input_ = Input::end;
      }
    }
    asio::error_code error;
    const std::size_t n = socket_.read_some(asio::buffer(buffer_), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return std::nullopt;
    if (error == asio::error::eof || (!error && n == 0)) {
      end_of_input_ = true;
      continue;
    }
    if (error) {
      read_error_ = error.message();
      return input_ = Input::failed;
    }
    unread_ = std::string_view(buffer_.data(), n);
  }
}

zorl::Error Connection::input_error() const {
  if (input_ == Input::invalid_utf8) return zorl::Error("stream did not contain valid UTF-8");
  return zorl::Error(read_error_);
}

zorl::Result<void> Connection::ensure_wake() {
  if (wake_) return {};
  auto notifier = zorl::Notifier::create();
  if (!notifier) return zorl::fail(notifier.error());
  const int fd = ::dup((*notifier)->native_handle());
  if (fd < 0) return zorl::fail(std::error_code(errno, std::system_category()).message());
  wake_ = std::move(*notifier);
  wake_descriptor_.emplace(socket_.get_executor(), fd);
  return {};
}

asio::awaitable<void> Connection::wait_for_anything() {
  if (!wake_descriptor_) {
    co_await socket_.async_wait(Socket::wait_read, nothrow);
    co_return;
  }
  co_await (socket_.async_wait(Socket::wait_read, nothrow) ||
            wake_descriptor_->async_wait(asio::posix::stream_descriptor::wait_read, nothrow));
  // Messages sent after this are announced by a new permit.
  wake_->try_take();
}

void Connection::subscribe_states(std::optional<std::uint32_t> hz) {
  states_.reset();
  states_.emplace(StateSubscription{shared_->state_tx.subscribe(wake_),
                                    StateThinning(subscribe_period(hz)), std::nullopt});
}

void Connection::subscribe_chorale() {
  chorale_.reset();
  chorale_.emplace(ChoraleSubscription{shared_->chorale_tx.subscribe(wake_), std::nullopt});
}

void Connection::refill_state() {
  if (!states_ || states_->waiting) return;
  for (;;) {
    auto received = states_->receiver.try_recv();
    if (received.status == zorl::RecvStatus::lagged) {
      zorl::log::debug(kTarget, "state subscriber fell behind", {{"dropped", received.lost}});
      continue;
    }
    if (received.status != zorl::RecvStatus::empty) states_->waiting = std::move(received);
    return;
  }
}

void Connection::refill_chorale() {
  if (!chorale_ || chorale_->waiting) return;
  for (;;) {
    auto received = chorale_->receiver.try_recv();
    if (received.status == zorl::RecvStatus::lagged) {
      zorl::log::debug(kTarget, "chorale subscriber fell behind", {{"dropped", received.lost}});
      continue;
    }
    if (received.status != zorl::RecvStatus::empty) chorale_->waiting = std::move(received);
    return;
  }
}

asio::awaitable<zorl::Result<void>> Connection::write(const std::string& line) {
  const auto [error, written] = co_await asio::async_write(socket_, asio::buffer(line), nothrow);
  (void)written;
  if (error) co_return zorl::fail(error.message());
  co_return zorl::Result<void>{};
}

asio::awaitable<zorl::Result<void>> Connection::run() {
  auto peer = peer_credentials(socket_);
  if (!peer) co_return zorl::fail(peer.error());
  peer_ = *peer;
  asio::error_code error;
  // Reads are tried without waiting first; waits are for readiness only, so
  // giving up a wait never loses bytes.
  socket_.non_blocking(true, error);
  if (error) co_return zorl::fail(error.message());
  co_return co_await serve_requests();
}

asio::awaitable<zorl::Result<void>> Connection::serve_requests() {
  enum class Source { input, state, chorale };
  for (;;) {
    refill_state();
    refill_chorale();
    const bool input_ready = poll_input().has_value();
    const bool state_ready = states_ && states_->waiting;
    const bool chorale_ready = chorale_ && chorale_->waiting;
    const std::size_t ready_count = std::size_t{input_ready} + state_ready + chorale_ready;
    if (ready_count == 0) {
      co_await wait_for_anything();
      continue;
    }
    // The n-th of the ready sources, in the order input, state, chorale.
    std::size_t n = pick(ready_count);
    Source source = Source::chorale;
    if (input_ready && n-- == 0) {
      source = Source::input;
    } else if (state_ready && n-- == 0) {
      source = Source::state;
    }

    switch (source) {
      case Source::input: {
        const Input input = *input_;
        if (input == Input::end) co_return zorl::Result<void>{};
        if (input != Input::line) co_return zorl::fail(input_error());
        auto outcome = on_line();
        consume_input();
        if (!outcome) co_return zorl::fail(outcome.error());
        if (outcome->file_call) {
          auto call =
              call_on_file_worker(shared_, intents_, *outcome->id, std::move(*outcome->file_call));
          auto answered = co_await std::move(call);
          if (!answered) co_return zorl::fail(answered.error());
          outcome->reply = std::move(*answered);
        }
        if (outcome->reply) {
          const std::string line = rpc::response_line(*outcome->reply);
          auto written = co_await write(line);
          if (!written) co_return written;
        }
        if (outcome->next == Next::raw_stream) co_return co_await serve_raw_stream(*outcome->id);
        if (outcome->next == Next::startup_stream) {
          co_return co_await serve_startup_stream(outcome->id);
        }
        break;
      }
      case Source::state: {
        auto received = std::move(*states_->waiting);
        states_->waiting.reset();
        if (received.status == zorl::RecvStatus::closed) co_return zorl::Result<void>{};
        // A state dropped by the rate costs no formatting.
        if (!states_->thinning.admit(zorl::MonotonicClock::instance().now())) break;
        const std::string line = rpc::robot_state_line(**received.message);
        auto written = co_await write(line);
        if (!written) co_return written;
        break;
      }
      case Source::chorale: {
        auto received = std::move(*chorale_->waiting);
        chorale_->waiting.reset();
        if (received.status == zorl::RecvStatus::closed) co_return zorl::Result<void>{};
        const auto beacon = rpc::Method::of<rpc::MethodId::chorale_beacon>(**received.message);
        const std::string line = rpc::request_line(beacon.to_notification());
        auto written = co_await write(line);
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
  const LineFramer::Line& framed = framer_.line();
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
    zorl::log::warn(kTarget, "control request received (not execution confirmation)",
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
  if (shared_->commissioning && (method == "robot.stop" || method == "robot.relax")) {
    if (!id) return LineOutcome{};
    return reply(bus_command_reply(*id));
  }
  if (method == "robot.busStatus") {
    if (!id) return LineOutcome{};
    return reply(bus_status_reply(*shared_, *id));
  }
  if (method == "robot.busCommand") {
    if (!id) return LineOutcome{};
    return reply(bus_command_reply(*id));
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
      if (auto made = ensure_wake(); !made) return zorl::fail(made.error());
      subscribe_states(parsed->record<rpc::SubscribeParams>()->hz);
    } else if (parsed->id() == rpc::MethodId::chorale_subscribe) {
      if (auto made = ensure_wake(); !made) return zorl::fail(made.error());
      subscribe_chorale();
    }
  }
  if (runs_on_file_worker(parsed->id())) {
    return LineOutcome{std::nullopt, Next::requests, id, std::move(*parsed)};
  }
  return reply(handle_call(*shared_, *intents_, *id, *parsed));
}

asio::awaitable<zorl::Result<void>> Connection::serve_raw_stream(rpc::Id id) {
  // The connection now carries frames only.
  states_.reset();
  chorale_.reset();
  if (auto made = ensure_wake(); !made) co_return zorl::fail(made.error());
  auto frames = shared_->raw_tx.subscribe(wake_);
  shared_->raw_subscribers.fetch_add(1, std::memory_order_acq_rel);
  if (!shared_->raw_task_started.exchange(true, std::memory_order_acq_rel)) {
    if (!start_raw_telemetry_task(socket_.get_executor(), shared_)) {
      zorl::log::warn(kTarget, "raw telemetry is not available in this build");
    }
  }
  shared_->raw_wake->notify();

  const std::string accepted_line = rpc::result_line(
      id,
      json::Object{
          {"accepted", true}, {"api_version", 40}, {"framing", "u32le"}, {"schema", "z17.raw.v1"}});
  auto accepted = co_await write(accepted_line);
  if (!accepted) co_return accepted;

  std::shared_ptr<const std::string> metadata_written;
  std::optional<zorl::Received<RawFrame>> waiting;
  asio::steady_timer deadline(socket_.get_executor());
  for (;;) {
    if (!waiting) {
      auto received = frames.try_recv();
      if (received.status == zorl::RecvStatus::lagged) continue;  // lost frames are skipped
      if (received.status != zorl::RecvStatus::empty) waiting = std::move(received);
    }
    const bool input_ready = poll_input().has_value();
    if (!input_ready && !waiting) {
      co_await wait_for_anything();
      continue;
    }
    if (input_ready && (!waiting || pick(2) == 0)) {
      // Any line or the end of input ends the stream; it is not a request.
      if (*input_ == Input::line || *input_ == Input::end) co_return zorl::Result<void>{};
      co_return zorl::fail(input_error());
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
    deadline.expires_after(kRawDrainDeadline);
    auto outcome =
        co_await (asio::async_write(socket_, blocks, nothrow) || deadline.async_wait(nothrow));
    if (outcome.index() == 1) co_return zorl::fail("raw telemetry receiver is not draining");
    if (const auto [error, written] = std::get<0>(outcome); error) {
      (void)written;
      co_return zorl::fail(error.message());
    }
    if (with_metadata) metadata_written = frame.metadata;
  }
}

asio::awaitable<zorl::Result<void>> Connection::serve_startup_stream(std::optional<rpc::Id> id) {
  // Earlier subscriptions of this connection are no longer served.
  states_.reset();
  chorale_.reset();
  if (auto made = ensure_wake(); !made) co_return zorl::fail(made.error());
  auto documents = shared_->startup.subscribe(wake_);
  auto document = documents.borrow_and_mark();

  const std::string first_reply = rpc::value_line(
      json::Object{{"id", rpc::Id::to_value(id)}, {"jsonrpc", "2.0"}, {"result", *document}});
  auto replied = co_await write(first_reply);
  if (!replied) co_return replied;

  for (;;) {
    const bool input_ready = poll_input().has_value();
    const bool newer = documents.has_changed();
    if (!input_ready && !newer) {
      if (documents.closed()) co_return zorl::Result<void>{};
      co_await wait_for_anything();
      continue;
    }
    // Whatever the client sends, or its going away, ends the stream normally.
    if (input_ready && (!newer || pick(2) == 0)) co_return zorl::Result<void>{};

    document = documents.borrow_and_mark();
    const std::string line =
        rpc::request_line(rpc::Request{"2.0", std::nullopt, "robot.startup", *document});
    auto written = co_await write(line);
    if (!written) co_return written;
  }
}

asio::awaitable<zorl::Result<void>> serve_on_strand(Connection& connection) {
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
  // One strand per connection: the waits it runs side by side complete on
  // several worker threads, and only one of them may touch the socket.
  auto strand = asio::make_strand(socket.get_executor());
  auto connection =
      std::make_unique<Connection>(std::move(socket), std::move(shared), std::move(intents));
  zorl::Result<void> ended;
  try {
    ended = co_await asio::co_spawn(strand, serve_on_strand(*connection), asio::use_awaitable);
  } catch (const std::exception& e) {
    ended = zorl::fail(e.what());
  }
  if (!ended) zorl::log::debug(kTarget, "connection ended", {{"error", ended.error().text}});
}

}  // namespace gaitd
