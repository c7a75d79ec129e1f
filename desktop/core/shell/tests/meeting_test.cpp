/*
 * Checks three stages of one path: a page command sends capture reports into a channel, a receiver
 * hands them over in order, and a loop turns them into wake requests and page events. The loop's
 * rules run on a hand-stepped clock, so nothing there waits for real time. The channel and thread
 * tests use the real clock. In the last fixture no loop runs: the test holds the receiver itself
 * and looks at what the command put in.
 */
#include "corvane/shell/meeting.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "corvane/shell/startup.hpp"
#include "corvane/testing/harness.hpp"

namespace corvane::shell::meeting {
namespace {

using namespace std::chrono_literals;

// The loop's rules on a clock the test steps: passes every 250 ms unless a
// report ends one sooner.
struct MeetingLoop : ::testing::Test {
  Clock::time_point at(std::chrono::duration<double> since_start) {
    return start + std::chrono::duration_cast<Clock::duration>(since_start);
  }
  void report(std::chrono::duration<double> when, bool active) {
    lifecycle.pass(at(when), {Received::Kind::report, active});
  }
  // Timed-out passes every 250 ms from `from` up to and including `to`.
  void idle(std::chrono::duration<double> from, std::chrono::duration<double> to) {
    // The millisecond of slack keeps rounding in the repeated double additions from losing the
    // pass at `to`. With both ends equal, as in idle(11s, 11s), exactly one pass is made.
    for (auto when = from; when <= to + 1ms; when += pass_wait)
      lifecycle.pass(at(when), {Received::Kind::timed_out});
  }

  const Clock::time_point start = Clock::time_point(1h);
  std::vector<std::uint32_t> requests;
  std::vector<bool> events;
  // Declared after `start`, which it is built from, and after the two vectors its callbacks fill,
  // because members are constructed in declaration order.
  Lifecycle lifecycle{start,
                      {[this](bool active) { events.push_back(active); },
                       [this](std::uint32_t state) { requests.push_back(state); }}};
};

TEST_F(MeetingLoop, OneReportHoldsTheMachineAwakeForTenSecondsThenTheFirstPassAfterReleases) {
  idle(0.25s, 1s);
  EXPECT_TRUE(requests.empty());
  report(1s, true);
  EXPECT_EQ(requests, std::vector<std::uint32_t>{0x80000003});
  // The last of these passes is 9.75 s after the report at 1 s, so the hold stands and is not
  // requested again.
  idle(1.25s, 10.75s);
  EXPECT_EQ(requests, std::vector<std::uint32_t>{0x80000003});
  idle(11s, 11s);  // exactly 10 s after the report is stale
  EXPECT_EQ(requests, (std::vector<std::uint32_t>{0x80000003, 0x80000000}));
  // Capture is still reported active: the next report holds again at once.
  idle(11.25s, 29.75s);
  report(30s, true);
  EXPECT_EQ(requests.back(), 0x80000003u);
  // Passes went on every 250 ms through the 19 s without a report. Missing reports alone release
  // the machine but tell the page nothing; only a late pass does that.
  EXPECT_TRUE(events.empty());
}

TEST_F(MeetingLoop, ReportsLessThanTenSecondsApartKeepOneRequestAndFalseReleasesOnce) {
  // Reports fall at 0, 5, ... 30 s, with timed-out passes between them. Each renews the ten
  // seconds before they run out, so the first request is enough.
  for (int i = 0; i <= 6; ++i) {
    report(std::chrono::seconds(5 * i), true);
    idle(std::chrono::seconds(5 * i) + 0.25s, std::chrono::seconds(5 * i) + 4.75s);
  }
  EXPECT_EQ(requests, std::vector<std::uint32_t>{0x80000003});
  // Only 5 s after the last true report at 30 s, so the release comes from the false and not from
  // staleness.
  report(35s, false);
  EXPECT_EQ(requests, (std::vector<std::uint32_t>{0x80000003, 0x80000000}));
  report(35.1s, false);
  idle(35.35s, 50s);
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_TRUE(events.empty());
}

TEST_F(MeetingLoop, ALatePassTellsThePageForgetsTheReportAndReleases) {
  report(0s, true);
  idle(0.25s, 1s);
  idle(3s, 3s);  // exactly 2 s since the last pass: on time
  EXPECT_TRUE(events.empty());
  // The report at 0 s is only 8 s old here and would still hold, so this release is due to the
  // late pass itself.
  idle(8s, 8s);  // held up for 5 s
  EXPECT_EQ(events, std::vector<bool>{false});
  EXPECT_EQ(requests, (std::vector<std::uint32_t>{0x80000003, 0x80000000}));
  // The first pass back on time sends the true that follows the false of the late one.
  idle(8.25s, 8.25s);
  EXPECT_EQ(events, (std::vector<bool>{false, true}));
  idle(8.5s, 12s);
  EXPECT_EQ(requests.size(), 2u);  // the forgotten report does not come back by itself
  report(12.1s, true);
  EXPECT_EQ(requests.back(), 0x80000003u);
}

TEST_F(MeetingLoop, AClosedChannelReleasesEvenWhenNothingWasHeldAndEndsTheLoop) {
  // A false return from `pass` is what ends the loop.
  EXPECT_FALSE(lifecycle.pass(at(0.25s), {Received::Kind::closed}));
  EXPECT_EQ(requests, std::vector<std::uint32_t>{0x80000000});
}

TEST(ReportChannel, ReportsArriveInOrderAndTheChannelClosesWithItsLastSender) {
  // The optional lets the test destroy the original pair on demand, which leaves `copy` as the
  // last sender.
  std::optional<std::pair<ReportSender, ReportReceiver>> channel(report_channel());
  ReportReceiver receiver = std::move(channel->second);
  std::optional<ReportSender> copy(channel->first);
  channel.reset();
  EXPECT_TRUE(copy->send(true));
  EXPECT_TRUE(copy->send(false));
  // A deadline of now takes only what is already queued. Once the queue is empty the answer is
  // timed_out, as long as a sender is alive.
  EXPECT_EQ(receiver.receive_until(Clock::now()).active, true);
  EXPECT_EQ(receiver.receive_until(Clock::now()).active, false);
  EXPECT_EQ(receiver.receive_until(Clock::now()).kind, Received::Kind::timed_out);
  copy.reset();
  // The closed answer has to come at once: a receiver that slept until its deadline would hold the
  // test for an hour.
  EXPECT_EQ(receiver.receive_until(Clock::now() + 1h).kind, Received::Kind::closed);

  auto [sender, gone] = report_channel();
  { ReportReceiver dropped(std::move(gone)); }
  EXPECT_FALSE(sender.send(true));
}

// The program's way out: the loop must end now, whatever is still queued
// and whoever still holds a sender.
TEST(ReportChannel, ClosingEndsItForEverySenderAndDropsWhatWaits) {
  auto [sender, receiver] = report_channel();
  const ReportSender copy(sender);
  EXPECT_TRUE(sender.send(true));
  // Closing through one copy closes the channel for all of them. The true queued above is dropped,
  // so the receiver gets closed and not a report first.
  copy.close();
  EXPECT_EQ(receiver.receive_until(Clock::now() + 1h).kind, Received::Kind::closed);
  EXPECT_FALSE(sender.send(true));
  EXPECT_EQ(receiver.receive_until(Clock::now() + 1h).kind, Received::Kind::closed);
}

TEST(ReportChannel, ManySendersOnTheirOwnThreadsLoseNothing) {
  constexpr int senders = 4, reports = 2000;
  auto [sender, receiver] = report_channel();
  std::vector<std::thread> threads;
  // Half of every sender's reports say capture.
  for (int i = 0; i < senders; ++i)
    threads.emplace_back([copy = sender] {
      for (int n = 0; n < reports; ++n) EXPECT_TRUE(copy.send(n % 2 == 0));
    });
  int received = 0, active = 0;
  while (received < senders * reports) {
    // The minute is only a bound on failure: a lost report ends the test with timed_out instead of
    // blocking it forever.
    const auto got = receiver.receive_until(Clock::now() + 60s);
    ASSERT_EQ(got.kind, Received::Kind::report);
    ++received;
    active += got.active;
  }
  for (auto& thread : threads) thread.join();
  // Even values of n send true, which makes 1000 of each sender's 2000 reports and 4000 of the
  // 8000 in all.
  EXPECT_EQ(active, senders * reports / 2);
  // The original `sender` is still alive in this scope, so the drained channel is timed_out and
  // not closed.
  EXPECT_EQ(receiver.receive_until(Clock::now()).kind, Received::Kind::timed_out);
}

TEST(MeetingThread, HandlesEveryReportBeforeTheChannelClosesAndReleasesLast) {
  std::vector<std::uint32_t> requests;
  std::thread loop;
  {
    // The report is queued before the thread starts. Losing the last sender, unlike calling
    // close(), leaves it queued, so the loop holds first and releases after.
    auto [sender, receiver] = report_channel();
    ASSERT_TRUE(sender.send(true));
    loop = std::thread(
        run, std::move(receiver),
        Effects{[](bool) {}, [&requests](std::uint32_t state) { requests.push_back(state); }},
        std::function<Clock::time_point()>(Clock::now));
  }  // the last sender goes: the loop ends once it has seen the report
  // The loop's thread writes `requests` without a lock, so it may be read only after the join.
  loop.join();
  EXPECT_EQ(requests, (std::vector<std::uint32_t>{0x80000003, 0x80000000}));
}

struct CaptureActivity : ::testing::Test {
  CaptureActivity() {
    EXPECT_TRUE(
        app->states.manage(std::make_shared<MeetingLifecycle>(MeetingLifecycle{channel.first}))
            .has_value());
    harness.add(capture_activity_command(*app));
  }
  Result<platform::Answer> report_from(const std::string& label, const std::string& url,
                                       bool active = true) {
    // The window's own address is set along with the one passed to the call, so both agree. A
    // label without a fake window skips this.
    if (auto window = harness.fakes.windows.fake(label)) window->set_url(url);
    return harness.call("meeting_capture_activity", {{"active", active}}, {label, url});
  }
  // Takes one queued report without waiting; nullopt means there was none.
  std::optional<bool> received() {
    const auto got = channel.second.receive_until(Clock::now());
    if (got.kind != Received::Kind::report) return std::nullopt;
    return got.active;
  }

  std::unique_ptr<Application> app = assemble();
  std::pair<ReportSender, ReportReceiver> channel = report_channel();
  testing::Harness harness;
};

TEST_F(CaptureActivity, OnlyTheMainWindowOnTheProgramsOwnHostsMayReport) {
  for (const char* url :
       {"corvane://localhost/index.html", "http://localhost:1420/", "https://127.0.0.1:8443/x"}) {
    const auto answer = report_from("main", url);
    ASSERT_TRUE(answer.has_value()) << url << ": " << answer.error().text;
    EXPECT_EQ(std::get<nlohmann::ordered_json>(*answer), nullptr);
    EXPECT_EQ(received(), true) << url;
  }
  EXPECT_EQ(report_from("main", "corvane://localhost/index.html", false).has_value(), true);
  EXPECT_EQ(received(), false);

  struct Case {
    std::string label, url;
  };
  // The first case has a good address but the wrong window. The others have the right window with
  // a foreign host, a host that merely begins with localhost, or an address of another scheme.
  const Case refused[] = {
      {"browser", "corvane://localhost/index.html"},
      {"main", "https://evil.example/"},
      {"main", "https://localhost.evil.example/"},
      {"main", "mailto:someone@localhost"},
      {"main", "about:blank"},
  };
  for (const auto& c : refused) {
    const auto answer = report_from(c.label, c.url);
    ASSERT_FALSE(answer.has_value()) << c.url;
    EXPECT_EQ(answer.error().text, "不允许此页面控制会议录音") << c.label << " " << c.url;
  }
  // The accepted reports were all taken out above, so an empty channel shows that no refused call
  // sent anything before its check.
  EXPECT_EQ(received(), std::nullopt);
  EXPECT_EQ(harness.call("meeting_capture_activity", {{"active", "yes"}}).has_value(), false);
}

TEST_F(CaptureActivity, AnUnreadableAddressOrAGoneLoopIsRefusedWithItsOwnText) {
  ASSERT_TRUE(report_from("main", "corvane://localhost/index.html").has_value());
  (void)received();
  // Only reading the window's address fails now; the address given with the call is still a good
  // one, and it is not enough.
  harness.fakes.windows.fake("main")->failures.set("current_url", "no address");
  EXPECT_EQ(report_from("main", "corvane://localhost/index.html").error().text, "无法确认页面来源");
  harness.fakes.windows.fake("main")->failures.clear("current_url");

  { ReportReceiver gone(std::move(channel.second)); }
  // The address can be read again, so this refusal comes from sending into a channel whose
  // receiver is destroyed.
  EXPECT_EQ(report_from("main", "corvane://localhost/index.html").error().text,
            "会议生命周期服务不可用");
}

}  // namespace
}  // namespace corvane::shell::meeting
