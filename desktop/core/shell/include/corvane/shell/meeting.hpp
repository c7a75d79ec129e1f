#pragma once
// Keeping the machine and its display awake while the page records a
// meeting. The page reports capture with `meeting_capture_activity`; the
// reports travel over an unbounded channel to the "meeting-lifecycle"
// thread, the only one that makes power requests. It holds keep-awake while
// the latest report said capture and is less than 10 s old. It waits at most
// 250 ms per pass, so two passes more than 2 s apart mean the program was
// not running (suspended, held up): the page then hears `meeting-foreground`
// {"active": false}, the report is forgotten and keep-awake released; the
// next pass on time says {"active": true}.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/platform/bridge.hpp"

namespace corvane::shell {
struct Application;
}

namespace corvane::shell::meeting {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds pass_wait{250};
inline constexpr std::chrono::seconds late_pass{2};
inline constexpr std::chrono::seconds report_freshness{10};

// The two execution states ever requested: continuous with system and
// display required, and continuous alone.
inline constexpr std::uint32_t keep_awake_state = 0x80000003;
inline constexpr std::uint32_t release_state = 0x80000000;

struct Channel;

// Sending never blocks; it fails only once the receiver is gone. Copies share
// the channel, which closes when the last sender goes, or for every sender
// at `close` (the program's way out). Any thread.
class ReportSender {
 public:
  explicit ReportSender(std::shared_ptr<Channel> channel);
  ReportSender(const ReportSender& other);
  ReportSender& operator=(const ReportSender&) = delete;
  ~ReportSender();
  bool send(bool active) const;
  // Reports not yet received are dropped; the receiver sees the closing next.
  void close() const;

 private:
  std::shared_ptr<Channel> channel_;
};

struct Received {
  enum class Kind { report, timed_out, closed } kind;
  bool active = false;
};

// The one receiving end; owned by the loop's thread.
class ReportReceiver {
 public:
  explicit ReportReceiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ReportReceiver(ReportReceiver&&) = default;
  ~ReportReceiver();
  // The oldest report, else the closing of the channel, else waits until `deadline`.
  Received receive_until(Clock::time_point deadline);

 private:
  std::shared_ptr<Channel> channel_;
};

std::pair<ReportSender, ReportReceiver> report_channel();

// The managed state through which the command reaches the loop.
struct MeetingLifecycle {
  static constexpr std::string_view state_name = "MeetingLifecycle";
  ReportSender sender;
};

// What the loop does to the world; the loop ignores how either fares.
struct Effects {
  std::function<void(bool active)> emit_foreground;
  std::function<void(std::uint32_t state)> set_execution_state;
};

// The loop's rules over explicit instants, one call per pass.
class Lifecycle {
 public:
  Lifecycle(Clock::time_point start, Effects effects);
  // The pass whose wait ended at `now` with `outcome`; false when the loop ends.
  bool pass(Clock::time_point now, const Received& outcome);

 private:
  Effects effects_;
  Clock::time_point last_report_, last_mark_;
  bool capture_active_ = false;
  bool foreground_ = true;
  bool keeping_awake_ = false;
};

// Runs passes until the channel closes.
void run(ReportReceiver receiver, Effects effects,
         const std::function<Clock::time_point()>& now = Clock::now);

// The set-up step: the channel, the managed state (an earlier one stays),
// the thread, and the program's wake for it, which closes the channel (the
// loop releases keep-awake and ends). Fails with "meeting lifecycle thread:
// <error>" when the thread cannot be started.
Result<void> start(Application& app);

// The page's command: `active` (boolean) from the main window on one of the
// program's own hosts.
platform::Command capture_activity_command(Application& app);

}  // namespace corvane::shell::meeting
