// Computer control's worker over the real desktop on a private X server
// with a private session bus: an observation of the probe application asked
// for through the worker's request queue comes back through its response
// queue, and the same request again is answered from the replay table
// without observing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corvane/computer/lifecycle.hpp"
#include "corvane/computer/native_executor.hpp"
#include "corvane/computer/observation.hpp"
#include "corvane/computer/windows.hpp"
#include "corvane/computer/worker.hpp"
#include "corvane/platform/linux/gtk_app.hpp"
#include "corvane/platform/linux/x11_computer_desktop.hpp"
#include "corvane/testing/accessible_session.hpp"
#include "corvane/testing/scoped_variable.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "corvane/testing/virtual_display.hpp"
#include "live_desktop.hpp"
#include "loop_until.hpp"
#include "probe_process.hpp"

namespace corvane::platform::linux_desktop {
namespace {

using nlohmann::json;

// The worker's session over the real desktop, as the program makes it,
// counting the observations it is asked for.
struct CountingExecutor final : computer::NativeExecutor {
  // The count is kept by reference in the fixture, so it outlives this executor and adds up over
  // every session the worker opens.
  CountingExecutor(ComputerDesktop& desktop, int& observations)
      : real(desktop, nullptr), observations(observations) {}
  Result<json> observe(computer::ComputerState& state, std::string_view app_id,
                       std::string_view task_id, std::string_view session_id,
                       std::uint64_t generation) override {
    // Counted before the real call, so an observation that fails counts too.
    ++observations;
    return real.observe(state, app_id, task_id, session_id, generation);
  }
  // Not counted: `real` is a member and not a base, so an observation it makes while dispatching
  // does not come back through the `observe` above.
  Result<json> dispatch(computer::ComputerState& state, const computer::DispatchRequest& request,
                        computer::ExecutionPhase& phase) override {
    return real.dispatch(state, request, phase);
  }
  void forget_observation() override { real.forget_observation(); }

  computer::DesktopExecutor real;
  int& observations;
};

// The worker is not started by SetUp but by each test, after `allow_and_reach`. The warm-up
// observations go straight to the desktop and so are neither counted nor known to the worker. From
// then on the test thread talks to it through `ask` alone.
struct WorkerE2e : ::testing::Test, LiveDesktop {
  void SetUp() override {
    open_live_desktop();
    // A skip or fatal failure inside a helper returns from that helper only, so SetUp has to look
    // for it before it goes on.
    if (set_up_ended()) return;
    auto journal_opened = computer::outbox::open(root.path() / "computer-control", "acct", "dev");
    ASSERT_TRUE(journal_opened) << journal_opened.error().text;
    journal = std::make_shared<computer::Journal>(std::move(*journal_opened));
  }
  // The queue ends are dropped before the join, since a worker waiting for a request or for room
  // to answer would otherwise keep the join waiting. The join itself is needed because destroying
  // a joinable thread ends the whole test program. A test that ended before `start_worker` has no
  // thread to join.
  void TearDown() override {
    requests.reset();
    responses.reset();
    if (worker.joinable()) worker.join();
  }

  // Each queue is split between the threads: the test keeps the sending end of requests and the
  // receiving end of responses, and the worker is given the other two. The connection generation
  // is read once, here, so what changes `state` belongs before this call.
  void start_worker() {
    auto [request_in, request_out] = bounded_queue<json>(computer::request_queue_slots);
    auto [response_in, response_out] = bounded_queue<json>(computer::response_queue_slots);
    requests.emplace(std::move(request_in));
    responses.emplace(std::move(response_out));
    ASSERT_TRUE(computer::start_worker(
        [this](const std::string&, std::function<void()> body) -> Result<void> {
          worker = std::thread(std::move(body));
          return {};
        },
        computer::WorkerContext{
            .requests = std::move(request_out),
            .responses = std::move(response_in),
            .state = state,
            .journal = journal,
            .desktop = *desktop,
            .start_session = [this]() -> Result<std::unique_ptr<computer::NativeExecutor>> {
              return std::make_unique<CountingExecutor>(*desktop, observations);
            },
            .connection_generation = state.connection_generation.load()}));
  }
  // The id comes from the path with its symbolic links resolved; `canonical` throws when the probe
  // is not there.
  static std::string probe_app_id() {
    return computer::app_id_of(std::filesystem::canonical(CORVANE_PROBE_APP).string());
  }
  // Allows the probe, connected as if by a relay, once its window can be
  // observed at all: the probe joins the accessibility bus in its own time.
  bool allow_and_reach(const std::string& app_id) {
    if (!computer::enable(state, {app_id})) return false;
    (void)state.core.with([](computer::ControlRecord& record) { record.connected = true; });
    // A cache of its own, and a task and session other than the tests' task-1 and session-1, keep
    // the warm-up's snapshot apart from what the worker observes.
    computer::ObservationCache warm_up;
    return run_until(*app, [&] {
      const auto observed = computer::native::observe_window(
          warm_up, *desktop, state, {app_id, "task-0", "session-0", state.connection_generation});
      // A window seen without elements is not enough: the tests need the probe's elements, which
      // appear only once it is on the bus.
      return observed && !observed->elements.empty();
    });
  }
  // One request is out at a time, so the next response is the answer to this frame. No response at
  // all gives a null value.
  json ask(const json& frame) {
    EXPECT_TRUE(requests->push(frame));
    return responses->pop().value_or(json());
  }

  // Declared first so that the directory is removed last, after the journal kept in it has been
  // let go.
  testing::TempDir root;
  computer::ComputerState state;
  computer::SharedJournal journal;
  std::optional<QueueSender<json>> requests;
  std::optional<QueueReceiver<json>> responses;
  std::thread worker;
  int observations = 0;
};

TEST_F(WorkerE2e, AnObservationOfTheProbeComesBackOnceAndItsRepeatIsTheStoredRefusal) {
  Probe probe(
      {"--title", "Observed", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  const std::string app_id = probe_app_id();
  ASSERT_TRUE(allow_and_reach(app_id));

  start_worker();
  const json request{{"v", 1},
                     {"kind", "request"},
                     {"id", "observe-1"},
                     {"operation", "observe"},
                     {"taskId", "task-1"},
                     {"sessionId", "session-1"},
                     {"args", {{"appId", app_id}}}};
  const auto answer = ask(request);
  // The answer carries a whole screenshot in base64, so a failure prints its first 400 characters
  // only.
  ASSERT_EQ(answer["ok"], true) << answer.dump().substr(0, 400);
  EXPECT_EQ(answer["id"], "observe-1");
  EXPECT_EQ(answer["kind"], "response");
  EXPECT_EQ(answer["v"], 1);
  const json& observation = answer["result"];
  EXPECT_EQ(observation["appId"], app_id);
  // The size given to the probe on its command line, 400 by 200: the window alone was observed,
  // not the screen.
  EXPECT_EQ(observation["width"], 400);
  EXPECT_EQ(observation["height"], 200);
  EXPECT_EQ(observation["windowContext"]["pid"], probe.pid());
  EXPECT_TRUE(observation["screenshot"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_TRUE(observation["snapshotId"].get<std::string>().starts_with("snap-"));
  EXPECT_FALSE(observation["elements"].empty());

  // The repeat has the same id and gets a refusal, not the first observation again. The whole
  // object is compared, so a `result` beside the error would fail here.
  EXPECT_EQ(
      ask(request),
      json({{"error", {{"code", "OUTCOME_UNKNOWN"}, {"message", "请重新观察确认结果，不重放动作"}}},
            {"id", "observe-1"},
            {"kind", "response"},
            {"ok", false},
            {"v", 1}}));
  // The first request took the count from 0 to 1 and the repeat left it there.
  EXPECT_EQ(observations, 1);
}

TEST_F(WorkerE2e, AClickUnderAFreshGrantPressesTheProbesButtonOnceAndIsJournaled) {
  Probe probe(
      {"--title", "Clicked", "--x", "300", "--y", "100", "--width", "400", "--height", "200"});
  ASSERT_GT(probe.pid(), 0);
  ASSERT_TRUE(probe.next_line().starts_with("ready "));
  const std::string app_id = probe_app_id();
  ASSERT_TRUE(allow_and_reach(app_id));

  start_worker();
  const auto frame = [&](const std::string& id, const std::string& operation, json args) {
    return json{{"v", 1},         {"kind", "request"},        {"id", id},
                {"operation", operation}, {"taskId", "task-1"}, {"sessionId", "session-1"},
                {"args", std::move(args)}};
  };
  const auto observed = ask(frame("observe-1", "observe", {{"appId", app_id}}));
  ASSERT_EQ(observed["ok"], true) << observed.dump().substr(0, 400);
  // The click needs an element id from this very observation, sent along with its snapshot id. If
  // several elements match, the last one is taken.
  std::string button;
  for (const auto& element : observed["result"]["elements"])
    if (element["role"] == "uia:50000" && element["label"] == "Press") button = element["id"];
  ASSERT_FALSE(button.empty());

  // For the same task as the frames, and good for 60,000 ms, so that the second use below is
  // refused as spent and not as expired.
  const json grant{{"id", "grant-1"}, {"taskId", "task-1"},
                   {"expiresAt", computer::now_unix_ms() + 60'000}};
  const json click{{"type", "click"},
                   {"appId", app_id},
                   {"snapshotId", observed["result"]["snapshotId"]},
                   {"elementId", button}};
  const auto clicked = ask(frame("execute-1", "execute", {{"action", click}, {"grant", grant}}));
  ASSERT_EQ(clicked["ok"], true) << clicked.dump().substr(0, 400);
  EXPECT_TRUE(clicked["result"].contains("observation"));
  // Other lines of the probe are passed over. An empty line ends the loop as well, so a probe that
  // says nothing more fails the check below.
  std::string line;
  while ((line = probe.next_line()) != "pressed 1" && !line.empty()) {
  }
  EXPECT_EQ(line, "pressed 1");

  // A new request id with the same action and grant: under the old id the replay table would
  // answer, and the grant would not be tried.
  const auto again = ask(frame("execute-2", "execute", {{"action", click}, {"grant", grant}}));
  EXPECT_EQ(again["ok"], false);
  // The grant was spent by the first click; nothing was pressed again.
  EXPECT_EQ(again["error"]["code"], computer::policy::error_code("本次操作授权已使用"))
      << again.dump();

  // Read as plain text, one JSON object to a line, while the worker still runs; both requests
  // looked for were answered before the last one was sent.
  std::ifstream file(computer::outbox::journal_path(root.path() / "computer-control", "acct", "dev"));
  std::vector<std::pair<std::string, std::string>> entries;
  for (std::string text; std::getline(file, text);) {
    const auto entry = json::parse(text);
    if (entry.contains("log"))
      entries.emplace_back(entry["log"].value("requestId", ""), entry["log"]["status"]);
  }
  // Checks that both records are there, not their order.
  for (const char* request : {"observe-1", "execute-1"}) {
    EXPECT_NE(std::ranges::find(entries, std::pair<std::string, std::string>(request, "started")),
              entries.end())
        << request;
    EXPECT_NE(
        std::ranges::find(entries, std::pair<std::string, std::string>(request, "completed")),
        entries.end())
        << request;
  }
}

// Without the fixture, because the first half needs a session bus that cannot be reached.
TEST(DesktopSession, IsRefusedWithoutAnAccessibilityBusAndStartsWithOne) {
  auto display = testing::VirtualDisplay::start();
  if (!display) GTEST_SKIP() << "no X server: " << display.error().text;
  {
    // An address that leads nowhere, since with the variable merely unset a D-Bus library may look
    // for a bus elsewhere. The block ends its effect before the real session starts.
    const testing::ScopedVariable nowhere("DBUS_SESSION_BUS_ADDRESS",
                                          "unix:path=/nonexistent/session-bus");
    X11ComputerDesktop desktop;
    // `desktop_session` gives back a function that opens the session; the second pair of
    // parentheses calls it, and the refusal comes from that call.
    const auto refused = computer::desktop_session(desktop, nullptr)();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "the accessibility bus cannot be reached");
  }
  auto bus = testing::AccessibleSession::start();
  if (!bus) GTEST_SKIP() << "no session bus: " << bus.error().text;
  X11ComputerDesktop desktop;
  const auto started = computer::desktop_session(desktop, nullptr)();
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_TRUE(*started);
}

}  // namespace
}  // namespace corvane::platform::linux_desktop
