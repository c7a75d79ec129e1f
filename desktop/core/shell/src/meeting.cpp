#include "corvane/shell/meeting.hpp"

#include "corvane/platform/origin.hpp"
#include "corvane/shell/startup.hpp"
#include "corvane/url.hpp"

namespace corvane::shell::meeting {

struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<bool> reports;
  std::size_t senders = 0;
  bool receiver_alive = true;
  bool closed = false;
};

ReportSender::ReportSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {
  std::lock_guard lock(channel_->mutex);
  ++channel_->senders;
}

ReportSender::ReportSender(const ReportSender& other) : ReportSender(other.channel_) {}

ReportSender::~ReportSender() {
  std::lock_guard lock(channel_->mutex);
  if (--channel_->senders == 0) channel_->changed.notify_all();
}

bool ReportSender::send(bool active) const {
  std::lock_guard lock(channel_->mutex);
  if (!channel_->receiver_alive || channel_->closed) return false;
  channel_->reports.push_back(active);
  channel_->changed.notify_all();
  return true;
}

ReportReceiver::~ReportReceiver() {
  if (!channel_) return;  // moved from
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_alive = false;
  channel_->reports.clear();
}

void ReportSender::close() const {
  std::lock_guard lock(channel_->mutex);
  channel_->closed = true;
  channel_->reports.clear();
  channel_->changed.notify_all();
}

Received ReportReceiver::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(channel_->mutex);
  channel_->changed.wait_until(lock, deadline, [&] {
    return !channel_->reports.empty() || channel_->senders == 0 || channel_->closed;
  });
  if (channel_->closed) return {Received::Kind::closed};
  if (!channel_->reports.empty()) {
    const bool active = channel_->reports.front();
    channel_->reports.pop_front();
    return {Received::Kind::report, active};
  }
  return {channel_->senders == 0 ? Received::Kind::closed : Received::Kind::timed_out};
}

std::pair<ReportSender, ReportReceiver> report_channel() {
  auto channel = std::make_shared<Channel>();
  return {ReportSender(channel), ReportReceiver(channel)};
}

Lifecycle::Lifecycle(Clock::time_point start, Effects effects)
    : effects_(std::move(effects)), last_report_(start), last_mark_(start) {}

bool Lifecycle::pass(Clock::time_point now, const Received& outcome) {
  if (outcome.kind == Received::Kind::closed) {
    effects_.set_execution_state(release_state);
    return false;
  }
  if (outcome.kind == Received::Kind::report) {
    last_report_ = now;
    capture_active_ = outcome.active;
  }
  const auto since = [&](Clock::time_point then) {
    return now > then ? now - then : Clock::duration::zero();
  };
  const bool on_time = since(last_mark_) <= late_pass;
  last_mark_ = now;
  if (on_time != foreground_) {
    effects_.emit_foreground(on_time);
    foreground_ = on_time;
  }
  if (!on_time) capture_active_ = false;
  if (capture_active_) {
    const bool fresh = since(last_report_) < report_freshness;
    if (fresh != keeping_awake_) {
      effects_.set_execution_state(fresh ? keep_awake_state : release_state);
      keeping_awake_ = fresh;
    }
  } else if (keeping_awake_) {
    effects_.set_execution_state(release_state);
    keeping_awake_ = false;
  }
  return true;
}

void run(ReportReceiver receiver, Effects effects, const std::function<Clock::time_point()>& now) {
  Lifecycle lifecycle(now(), std::move(effects));
  while (true) {
    const auto outcome = receiver.receive_until(now() + pass_wait);
    if (!lifecycle.pass(now(), outcome)) return;
  }
}

Result<void> start(Application& app) {
  auto [sender, receiver] = report_channel();
  app.threads.add_wake([closer = ReportSender(sender)] { closer.close(); });
  // An earlier state stays; this sender is then dropped.
  (void)app.states.manage(std::make_shared<MeetingLifecycle>(MeetingLifecycle{std::move(sender)}));
  auto& desktop = *app.desktop;
  Effects effects{
      // Windows belong to the UI thread: the event is carried there.
      [&desktop](bool active) {
        desktop.loop.run_on_ui([&desktop, active] {
          desktop.windows.emit_all("meeting-foreground", {{"active", active}});
        });
      },
      [&desktop](std::uint32_t state) {
        if (state == keep_awake_state)
          (void)desktop.power.keep_awake(true);
        else
          desktop.power.release();
      },
  };
  auto body = [receiver = std::make_shared<ReportReceiver>(std::move(receiver)),
               effects]() mutable { run(std::move(*receiver), std::move(effects)); };
  if (auto started = app.start_thread("meeting-lifecycle", std::move(body)); !started)
    return corvane::fail("meeting lifecycle thread: " + started.error().text);
  return {};
}

platform::Command capture_activity_command(Application& app) {
  return {"meeting_capture_activity",
          {{"active", platform::ArgKind::boolean}},
          [&app](const platform::Invocation& call, platform::Reply reply) {
            const auto state = app.states.find<MeetingLifecycle>();
            if (!state)
              return reply.reject(
                  "state `MeetingLifecycle` is not managed for command `meeting_capture_activity`");
            const auto address = call.window->current_url();
            if (!address) return reply.reject("无法确认页面来源");
            const auto url = parse_url(*address);
            const bool own_host = url && url->host &&
                                  (*url->host == platform::local_host ||
                                   *url->host == "localhost" || *url->host == "127.0.0.1");
            if (call.window->label() != "main" || !own_host)
              return reply.reject("不允许此页面控制会议录音");
            if (!state->sender.send(call.args["active"].get<bool>()))
              return reply.reject("会议生命周期服务不可用");
            reply.resolve(nlohmann::ordered_json());
          }};
}

}  // namespace corvane::shell::meeting
