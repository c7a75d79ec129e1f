#include "corvane/computer/transport.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <vector>

#include "corvane/bounded_queue.hpp"
#include "corvane/computer/execution.hpp"
#include "corvane/computer/frames.hpp"
#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/policy.hpp"
#include "corvane/json_text.hpp"

namespace corvane::computer::transport {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* connect_timed_out = "电脑连接超时";
constexpr const char* connect_failed = "电脑安全连接失败";
constexpr const char* computer_id_unavailable = "电脑标识不可用";
constexpr const char* state_unavailable = "电脑状态异常";
constexpr const char* hello_timed_out = "电脑连接确认超时";
constexpr const char* hello_failed = "电脑连接确认失败";
constexpr const char* too_many_tasks = "连接任务数超出限制，请重新启用";
constexpr const char* queue_full = "本机任务队列已满，请稍后重新观察";
constexpr const char* worker_stopped = "电脑执行器已停止";
constexpr const char* ack_failed = "日志确认失败";
constexpr const char* send_timed_out = "电脑响应发送超时";
constexpr const char* send_failed = "电脑响应发送失败";
constexpr std::size_t max_task_ids = 4'096;

const char* connect_text(net::Ending ending) {
  switch (ending) {
    case net::Ending::cancelled: return connection_cancelled;
    case net::Ending::timed_out: return connect_timed_out;
    case net::Ending::failed: break;
  }
  return connect_failed;
}

int poll_timeout(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits on `fds` until one is ready or `until` passes; the events are left in them.
void wait_on(std::vector<pollfd>& fds, Clock::time_point until) {
  for (auto& fd : fds) fd.revents = 0;
  while (poll(fds.data(), fds.size(), poll_timeout(until)) < 0 && errno == EINTR) {
  }
}

// One connection after its opening handshake, on its own thread.
class Session {
 public:
  Session(ComputerState& state, const RelayEnvironment& environment,
          const ConnectRequest& request, const ConnectionHandle& handle,
          std::unique_ptr<ws::Client> client, CancelWatcher stop, int stop_fd)
      : state_(state),
        environment_(environment),
        request_(request),
        handle_(handle),
        client_(std::move(client)),
        stop_(std::move(stop)),
        stop_fd_(stop_fd) {}

  Result<void> introduce();
  Result<void> confirm();
  Result<void> serve();

 private:
  enum class Source { stop, response, tick, message };
  // Next step of serving: a quiet end, a text, or go on.
  using Step = Result<bool>;

  Result<void> send(const json& frame, const char* timed_out, const char* failed);
  // Reads on until `until` at most, so the queue and the ticker are not starved.
  Step take_message(Clock::time_point until);
  Step take_request(const json& frame);
  Step take_ack(const json& frame);
  Step take_tick();
  bool current() const {
    return state_.connection_generation.load() == handle_.generation && !stop_.cancelled();
  }

  ComputerState& state_;
  const RelayEnvironment& environment_;
  const ConnectRequest& request_;
  const ConnectionHandle& handle_;
  std::unique_ptr<ws::Client> client_;
  CancelWatcher stop_;
  int stop_fd_;
  std::string computer_id_;
  std::optional<QueueSender<json>> requests_;
  std::optional<QueueReceiver<json>> responses_;
  std::set<std::string> sent_log_ids_;
  std::optional<json> pending_;
  std::optional<std::string> pending_log_id_;
};

Result<void> Session::send(const json& frame, const char* timed_out, const char* failed) {
  const auto text = json_text(frame);
  if (!text) return fail(failed);
  const auto sent = client_->send_text(*text, environment_.settings.send_limit, {&stop_});
  if (sent) return {};
  switch (sent.error().ending) {
    case net::Ending::cancelled: return fail(connection_cancelled);
    case net::Ending::timed_out: return fail(timed_out);
    case net::Ending::failed: break;
  }
  return fail(failed);
}

Result<void> Session::introduce() {
  const auto id = state_.computer_id.with([](std::string& id) { return id; });
  if (!id) return fail(computer_id_unavailable);
  computer_id_ = *id;
  const auto apps = state_.core.with([](ControlRecord& record) { return record.allowed_apps; });
  if (!apps) return fail(state_unavailable);
  if (auto sent = send(hello_frame(*apps, computer_id_, request_.connect_token), hello_timed_out,
                       hello_failed);
      !sent)
    return sent;

  // The first message after the hello is judged alone.
  const auto deadline = Clock::now() + environment_.settings.ack_limit;
  const auto message = client_->receive({&stop_}, deadline);
  if (!message) {
    switch (message.error().ending) {
      case net::Ending::cancelled: return fail(connection_cancelled);
      case net::Ending::timed_out: return fail(hello_timed_out);
      case net::Ending::failed: break;
    }
    return fail(hello_failed);
  }
  if (!*message) return fail(connection_ended);
  if ((*message)->kind == ws::Kind::close) return fail(close_reason_text((*message)->close));
  return judge_hello_ack(**message, {computer_id_, request_.account_id, request_.device_id});
}

Result<void> Session::confirm() {
  const auto confirmed = state_.core.with([&](ControlRecord& record) -> Result<void> {
    if (!record.enabled || !current()) return fail(connection_cancelled);
    record.connected = true;
    record.last_message.reset();
    return {};
  });
  if (!confirmed) return fail(state_unavailable);
  if (!*confirmed) return *confirmed;
  emit_state_event(state_);

  if (!environment_.desktop) return fail(worker_start_failed);
  auto [request_in, request_out] = bounded_queue<json>(request_queue_slots);
  auto [response_in, response_out] = bounded_queue<json>(response_queue_slots);
  requests_.emplace(std::move(request_in));
  responses_.emplace(std::move(response_out));
  return start_worker(environment_.start_thread,
                      WorkerContext{.requests = std::move(request_out),
                                    .responses = std::move(response_in),
                                    .state = state_,
                                    .journal = handle_.journal,
                                    .desktop = *environment_.desktop,
                                    .start_session = environment_.start_session,
                                    .connection_generation = handle_.generation});
}

Result<void> Session::serve() {
  const auto response_fd = responses_->ready_descriptor();
  if (!response_fd) return fail(worker_stopped);
  std::mt19937 pick{std::random_device{}()};
  auto next_tick = Clock::now();
  while (current()) {
    const bool buffered = client_->has_buffered_bytes();
    std::vector<pollfd> fds{{stop_fd_, POLLIN, 0}, {*response_fd, POLLIN, 0}};
    if (!buffered) fds.push_back({client_->descriptor(), POLLIN, 0});
    wait_on(fds, buffered ? Clock::now() : next_tick);
    std::vector<Source> ready;
    if (fds[0].revents != 0) ready.push_back(Source::stop);
    if (fds[1].revents != 0) ready.push_back(Source::response);
    if (Clock::now() >= next_tick) ready.push_back(Source::tick);
    if (buffered || (fds.size() > 2 && fds[2].revents != 0)) ready.push_back(Source::message);
    if (ready.empty()) continue;

    Step step = true;
    switch (ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(pick)]) {
      case Source::stop: return {};
      case Source::response:
        if (auto response = responses_->try_pop()) pending_ = std::move(*response);
        else if (responses_->closed()) return fail(worker_stopped);
        break;
      case Source::tick:
        next_tick += environment_.settings.tick;
        step = take_tick();
        break;
      case Source::message: step = take_message(std::max(next_tick, Clock::now() + environment_.settings.tick)); break;
    }
    if (!step) return std::unexpected(step.error());
    if (!*step) return {};
    if (!pending_) continue;
    const json frame = std::move(*pending_);
    const auto log_id = std::exchange(pending_log_id_, std::nullopt);
    pending_.reset();
    if (auto sent = send(frame, send_timed_out, send_failed); !sent) {
      if (sent.error().text == connection_cancelled) return {};
      return sent;
    }
    if (log_id) sent_log_ids_.insert(*log_id);
  }
  return {};
}

Session::Step Session::take_tick() {
  const auto next = handle_.journal->with([&](outbox::Outbox& outbox) -> std::optional<json> {
    for (const auto& id : outbox.entry_order) {
      const auto entry = outbox.recorded.find(id);
      if (entry == outbox.recorded.end() || sent_log_ids_.contains(id)) continue;
      pending_log_id_ = id;
      return entry->second;
    }
    return std::nullopt;
  });
  if (!next) return fail(log_state_unavailable);
  if (*next) pending_ = std::move(**next);
  return true;
}

Session::Step Session::take_message(Clock::time_point until) {
  const auto message = client_->receive({&stop_}, until);
  if (!message) {
    if (message.error().ending == net::Ending::cancelled) return false;
    // Part of a frame came: the rest is read on a later pass.
    if (message.error().ending == net::Ending::timed_out) return true;
    return fail(connection_ended);
  }
  if (!*message) return fail(connection_ended);
  auto served = classify_served(**message);
  if (!served) return std::unexpected(served.error());
  switch (served->kind) {
    case Served::Kind::ignore: return true;
    case Served::Kind::closed: return false;
    case Served::Kind::log_ack: return take_ack(served->frame);
    case Served::Kind::request: break;
  }
  return take_request(served->frame);
}

Session::Step Session::take_request(const json& frame) {
  const std::string task_id = text_member(frame, "taskId");
  const std::string session_id = text_member(frame, "sessionId");
  if (text_member(frame, "operation") == "stop") {
    stop_task(state_, task_id, session_id, handle_.generation, *handle_.journal);
    pending_ = stop_response(frame);
    return true;
  }
  if (!task_id.empty() && !session_id.empty()) {
    enum class Taken { recorded, moved_on, over_limit };
    const auto taken = state_.core.with([&](ControlRecord& record) {
      if (state_.connection_generation.load() != handle_.generation) return Taken::moved_on;
      if (record.task_sessions.size() >= max_task_ids && !record.task_sessions.contains(task_id))
        return Taken::over_limit;
      record.task_sessions[task_id] = session_id;
      return Taken::recorded;
    });
    if (!taken) return fail(state_unavailable);
    if (*taken == Taken::moved_on) return false;
    if (*taken == Taken::over_limit) return fail(too_many_tasks);
  }
  switch (requests_->offer(frame)) {
    case Offer::accepted: return true;
    case Offer::full: pending_ = policy::error_message(text_member(frame, "id"), queue_full); return true;
    case Offer::closed: break;
  }
  return fail(worker_stopped);
}

Session::Step Session::take_ack(const json& frame) {
  const auto id_member = frame.find("id");
  if (id_member == frame.end() || !id_member->is_string()) return true;
  const std::string id = id_member->get<std::string>();
  const auto applied = handle_.journal->with([&](outbox::Outbox& outbox) -> Result<void> {
    if (!outbox.recorded.contains(id)) return {};
    if (outbox.recorded.size() == 1 && outbox.outstanding.empty()) {
      if (auto emptied = outbox::truncate_and_sync(outbox.path); !emptied) return emptied;
      outbox.bytes_in_file = 0;
      outbox.entry_order.clear();
    } else {
      if (auto written = outbox::write_line(outbox, json{{"ack", id}}, outbox::closing_size_cap);
          !written)
        return written;
      std::erase(outbox.entry_order, id);
    }
    outbox.reserved_ack_bytes -= std::min(outbox.reserved_ack_bytes, outbox::ack_line_len(id));
    outbox.recorded.erase(id);
    return {};
  });
  if (!applied) return fail(ack_failed);
  if (!*applied) return std::unexpected(applied->error());
  sent_log_ids_.erase(id);
  return true;
}

}  // namespace

Result<Url> relay_url_allowed(std::string_view text, std::string_view relay_host) {
  const auto url = parse_url(text);
  if (!url) return fail(url_invalid);
  const auto relay_id_ok = [](std::string_view id) {
    return id.size() >= 8 && id.size() <= 256 && std::ranges::all_of(id, [](char c) {
             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
           });
  };
  std::vector<std::string_view> segments;
  if (url->path.starts_with('/')) {
    std::string_view rest = std::string_view(url->path).substr(1);
    for (std::size_t slash; (slash = rest.find('/')) != rest.npos; rest.remove_prefix(slash + 1))
      segments.push_back(rest.substr(0, slash));
    segments.push_back(rest);
  }
  const bool allowed = url->scheme == "wss" && url->host == relay_host &&
                       (!url->port || *url->port == 443 || *url->port == 16667) &&
                       url->username.empty() && !url->password && !url->query &&
                       !url->fragment && segments.size() == 5 && segments[0] == "p" &&
                       relay_id_ok(segments[1]) && segments[2] == "api" &&
                       segments[3] == "computer" && segments[4] == "agent";
  if (!allowed) return fail(url_not_relay);
  return *url;
}

Result<void> start_connection(ComputerState& state, const RelayEnvironment& environment,
                              ConnectRequest request, SharedJournal journal,
                              std::uint64_t generation) {
  auto handle = std::make_shared<ConnectionHandle>();
  handle->journal = journal;
  handle->generation = generation;
  const auto stored = state.core.with([&](ControlRecord& record) -> Result<void> {
    if (!record.enabled || state.connection_generation.load() != generation)
      return fail(connection_cancelled);
    const auto slots = state.connection.with([&](std::shared_ptr<ConnectionHandle>& slot) {
      if (!state.journal.with([&](SharedJournal& current) { current = journal; }))
        return false;
      slot = handle;
      return true;
    });
    if (!slots) return fail(connection_state_unavailable);
    if (!*slots) return fail(log_state_unavailable);
    return {};
  });
  if (!stored) return fail(connection_state_unavailable);
  if (!*stored) return *stored;

  auto started = environment.start_thread(
      connection_thread_name,
      [&state, environment, request = std::move(request), handle]() mutable {
        supervise_connection(state, environment, request, std::move(handle));
      });
  if (!started) {
    // No task will report this connection's end: end it here.
    disable(state, generation, DisableMode::disconnect, started.error().text);
    return started;
  }
  return {};
}

Result<void> run_connection(ComputerState& state, const RelayEnvironment& environment,
                            const ConnectRequest& request, const ConnectionHandle& handle) {
  CancelWatcher stop = handle.stop.watcher();
  const auto stop_fd = stop.wake_descriptor();
  if (!stop_fd) return fail(connect_failed);
  const auto& settings = environment.settings;
  auto client = ws::Client::connect(request.url,
                                    {.limit = settings.connect_limit,
                                     .seam = environment.network,
                                     .limits = settings.limits,
                                     .control_limit = settings.send_limit},
                                    {&stop});
  if (!client) return fail(connect_text(client.error().ending));
  Session session(state, environment, request, handle, std::move(*client), std::move(stop),
                  *stop_fd);
  if (auto introduced = session.introduce(); !introduced) return introduced;
  if (auto confirmed = session.confirm(); !confirmed) return confirmed;
  return session.serve();
}

void end_connection(ComputerState& state) {
  state.connection.with_even_if_broken([](std::shared_ptr<ConnectionHandle>& slot) {
    if (slot) slot->stop.cancel();
  });
}

void supervise_connection(ComputerState& state, const RelayEnvironment& environment,
                          const ConnectRequest& request,
                          std::shared_ptr<ConnectionHandle> handle) {
  const auto ended = run_connection(state, environment, request, *handle);
  disable(state, handle->generation, DisableMode::disconnect,
          ended ? std::string(connection_ended) : ended.error().text);
}

}  // namespace corvane::computer::transport
