#include "corvane/computer/worker.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "corvane/computer/native_executor.hpp"
#include "corvane/computer/report.hpp"
#include "corvane/testing/task_threads.hpp"
#include "lifecycle_fixture.hpp"
#include "scripted_native.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;

constexpr const char* served_app = "c:\\apps\\editor.exe";

// The worker's session over the test's script; tells when the worker dropped it.
struct BorrowedSession final : NativeExecutor {
  BorrowedSession(ScriptedNative& script, bool& dropped) : script(script), dropped(dropped) {}
  ~BorrowedSession() override { dropped = true; }
  Result<json> observe(ComputerState& state, std::string_view app_id, std::string_view task_id,
                       std::string_view session_id, std::uint64_t generation) override {
    return script.observe(state, app_id, task_id, session_id, generation);
  }
  Result<json> dispatch(ComputerState& state, const DispatchRequest& request,
                        ExecutionPhase& phase) override {
    return script.dispatch(state, request, phase);
  }
  void forget_observation() override { script.forget_observation(); }
  ScriptedNative& script;
  bool& dropped;
};

// A worker on a thread of the test's, fed and read through its two queues.
struct WorkerRun : Lifecycle {
  WorkerRun() {
    attach();
    connect({served_app});
    start_connection();
    fakes.computer.add_window(
        {1, platform::WindowFacts{.visible = true,
                                  .class_name = "App",
                                  .pid = 100,
                                  .rect = platform::ScreenRect{10, 10, 410, 310}}});
    fakes.computer.set_process(100, {platform::ProcessAccess::ordinary, "C:\\Apps\\Editor.exe"});
  }
  ~WorkerRun() override {
    requests.reset();
    responses.reset();
    if (worker.joinable()) worker.join();
  }

  SessionStarter borrowed_session() {
    return [this]() -> Result<std::unique_ptr<NativeExecutor>> {
      return std::make_unique<BorrowedSession>(native, session_dropped);
    };
  }
  void start(SessionStarter start_session = nullptr) {
    auto [request_in, request_out] = bounded_queue<json>(request_queue_slots);
    auto [response_in, response_out] = bounded_queue<json>(response_queue_slots);
    requests.emplace(std::move(request_in));
    responses.emplace(std::move(response_out));
    const auto started = start_worker(
        [this](const std::string& name, std::function<void()> body) -> Result<void> {
          thread_name = name;
          worker = std::thread(std::move(body));
          return {};
        },
        WorkerContext{.requests = std::move(request_out),
                      .responses = std::move(response_in),
                      .state = state,
                      .journal = journal,
                      .desktop = fakes.computer,
                      .start_session = start_session ? start_session : borrowed_session(),
                      .connection_generation = state.connection_generation.load()});
    ASSERT_TRUE(started.has_value());
  }
  void send(json frame) { ASSERT_TRUE(requests->push(std::move(frame))); }
  json ask(json frame) {
    send(std::move(frame));
    auto answer = responses->pop();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(json());
  }
  // Waits for the worker's end; what it answered is then all in the queue.
  void join() { worker.join(); }

  static json request(std::string id, std::string operation, json more = json::object()) {
    json frame{{"v", 1}, {"kind", "request"}, {"id", std::move(id)}, {"operation", operation}};
    frame.update(more);
    return frame;
  }
  static json observe(std::string id) {
    return request(std::move(id), "observe",
                   {{"taskId", "T"}, {"sessionId", "S"}, {"args", {{"appId", served_app}}}});
  }
  static json click(const std::string& id, std::uint64_t expires_at) {
    return request(
        id, "execute",
        {{"taskId", "T"},
         {"sessionId", "S"},
         {"args",
          {{"action", {{"type", "click"}, {"appId", served_app}, {"snapshotId", "s1"}}},
           {"grant", {{"id", "g-" + id}, {"taskId", "T"}, {"expiresAt", expires_at}}}}}});
  }
  void make_current() {
    (void)state.core.with([](ControlRecord& r) {
      r.current_task_id = "T";
      r.current_session_id = "S";
    });
  }
  bool stored(const std::string& id) {
    return state.core.with_even_if_broken(
        [&](ControlRecord& r) { return r.tables.cached_responses.contains(id); });
  }
  static json failure(std::string id, const char* code, const char* message) {
    return {{"error", {{"code", code}, {"message", message}}},
            {"id", std::move(id)},
            {"kind", "response"},
            {"ok", false},
            {"v", 1}};
  }

  ScriptedNative native;
  bool session_dropped = false;
  std::optional<QueueSender<json>> requests;
  std::optional<QueueReceiver<json>> responses;
  std::thread worker;
  std::string thread_name;
};

TEST_F(WorkerRun, EveryBadEnvelopeIsAnsweredAsAnInvalidRequest) {
  start();
  EXPECT_EQ(thread_name, "computer-uia");
  const std::string long_id(129, 'a');
  const struct {
    const char* what;
    json frame;
    std::string answered_id;
  } cases[] = {
      {"v as a float", request("a1", "list_apps", {{"v", 1.0}}), "a1"},
      {"v as a text", request("a2", "list_apps", {{"v", "1"}}), "a2"},
      {"no v",
       [] {
         auto f = request("a3", "list_apps");
         f.erase("v");
         return f;
       }(),
       "a3"},
      {"kind capitalised", request("a4", "list_apps", {{"kind", "Request"}}), "a4"},
      {"an id of 129 bytes", request(long_id, "list_apps"), long_id},
      {"an id with a full stop", request("a.5", "list_apps"), "a.5"},
      {"an id with a non-ASCII letter", request("é6", "list_apps"), "é6"},
      {"an empty id", request("", "list_apps"), ""},
      {"an id that is no text", request("x", "list_apps", {{"id", 7}}), ""},
      {"no object", json::array({"request"}), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ask(c.frame), failure(c.answered_id, "INVALID_ACTION", "请求或动作参数无效"))
        << c.what;
  const auto tables = record().tables;
  EXPECT_TRUE(tables.seen_requests.empty());
  EXPECT_TRUE(tables.cached_responses.empty());
}

TEST_F(WorkerRun, ARequestWithoutArgsOrIdsRunsAndSucceeds) {
  start();
  EXPECT_EQ(ask(request("list-1", "list_apps")),
            json({{"id", "list-1"},
                  {"kind", "response"},
                  {"ok", true},
                  {"result", {{"apps", {{{"appId", served_app}, {"name", "editor.exe"}}}}}},
                  {"v", 1}}));
  // An unknown operation runs too, and fails as the executor says.
  const auto unknown = ask(request("op-1", "dance"));
  EXPECT_EQ(unknown["error"]["code"], "INVALID_ACTION");
  EXPECT_EQ(unknown["error"]["execution"]["phase"], "preflight");
  // Without task and session an observation is nobody's.
  const auto unowned = ask(request("obs-1", "observe", {{"args", {{"appId", served_app}}}}));
  EXPECT_EQ(unowned["error"]["execution"]["causeCode"], policy::error_code(task_unowned));
  EXPECT_TRUE(native.observed.empty());
}

TEST_F(WorkerRun, ARepeatedIdIsAnsweredFromTheTableWithoutRunningAgain) {
  start();
  make_current();
  const auto first = ask(click("act-1", now_unix_ms() + 30'000));
  ASSERT_EQ(first["ok"], true) << first;
  EXPECT_EQ(ask(click("act-1", now_unix_ms() + 30'000)), first);
  EXPECT_EQ(native.dispatched.size(), 1u);

  // A picture is never kept: its repeat says to observe again.
  native.observation = json{{"snapshotId", "s1"}, {"screenshot", "data:image/png;base64,AAAA"}};
  ASSERT_EQ(ask(observe("obs-1"))["ok"], true);
  native.dispatch_result = json{{"observation", {{"snapshotId", "s2"}}}};
  ASSERT_EQ(ask(click("act-2", now_unix_ms() + 30'000))["ok"], true);
  EXPECT_EQ(ask(observe("obs-1")),
            failure("obs-1", "OUTCOME_UNKNOWN", "请重新观察确认结果，不重放动作"));
  EXPECT_EQ(ask(click("act-2", now_unix_ms() + 30'000)),
            failure("act-2", "OUTCOME_UNKNOWN", "请重新观察确认结果，不重放动作"));
  EXPECT_EQ(native.observed.size(), 1u);
  EXPECT_EQ(native.dispatched.size(), 2u);
  EXPECT_TRUE(result_has_observation(json{{"screenshot", 1}}));
  EXPECT_FALSE(result_has_observation(json{{"apps", json::array()}}));
  EXPECT_FALSE(result_has_observation(json()));
}

TEST_F(WorkerRun, AnIdWhoseAnswerWasEvictedIsRefused) {
  start();
  ASSERT_EQ(ask(observe("first"))["ok"], true);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(ask(request("later-" + std::to_string(i), "list_apps"))["ok"], true);
  EXPECT_EQ(ask(observe("first")),
            failure("first", "OUTCOME_UNKNOWN", "请重新观察确认结果，不重放动作"));
  EXPECT_EQ(native.observed.size(), 1u);
  EXPECT_FALSE(stored("first"));
}

TEST_F(WorkerRun, TheIdLimitBelongsToTheEnablementNotTheConnection) {
  (void)state.core.with([](ControlRecord& r) {
    for (int i = 0; i < 4'096; ++i)
      ASSERT_TRUE(record_request_id(r.tables, "old-" + std::to_string(i)));
  });
  // A new connection under the same enablement.
  disable(state, std::nullopt, DisableMode::disconnect, control_stopped);
  connect({served_app});
  start_connection();
  start();
  EXPECT_EQ(ask(observe("new-1")),
            failure("new-1", "OUTCOME_UNKNOWN", "请重新观察确认结果，不重放动作"));
  EXPECT_TRUE(native.observed.empty());
}

TEST_F(WorkerRun, ABrokenCoreLockRefusesAdmissionAndSkipsStoring) {
  start();
  // Broken while the observation runs: the answer goes out unstored.
  native.on_observe = [](ComputerState& s) { s.core.poison(); };
  const auto answered = ask(observe("obs-1"));
  EXPECT_EQ(answered["ok"], true) << answered;
  EXPECT_FALSE(stored("obs-1"));
  // Broken at admission: nothing runs.
  EXPECT_EQ(ask(observe("obs-2")), failure("obs-2", "EXECUTION_FAILED", "本地电脑操作失败"));
  EXPECT_EQ(native.observed.size(), 1u);
}

TEST_F(WorkerRun, ARefusedActionIsAnsweredWithItsTimingJournaledOnceAndStored) {
  start();
  make_current();
  const auto refused = ask(click("late-1", now_unix_ms() - 5'000));
  const json& error = refused["error"];
  EXPECT_EQ(error["code"], "GRANT_EXPIRED");
  EXPECT_EQ(error["execution"]["phase"], "preflight");
  EXPECT_EQ(error["execution"]["causeCode"], "GRANT_EXPIRED");
  EXPECT_EQ(error["execution"]["actionDispatched"], false);
  EXPECT_EQ(error["execution"]["budgetMs"], 0);
  EXPECT_TRUE(error["execution"]["elapsedMs"].is_number_integer());
  EXPECT_GE(error["execution"]["elapsedMs"], 0);
  EXPECT_TRUE(native.dispatched.empty());

  EXPECT_EQ(ask(click("late-1", now_unix_ms() - 5'000)), refused);
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  const json& entry = lines[0]["log"];
  EXPECT_EQ(entry["id"], outbox::preflight_entry_id("T", "S", "late-1"));
  EXPECT_EQ(entry["status"], "failed");
  EXPECT_EQ(entry["actionType"], "click");
  EXPECT_EQ(entry["code"], "GRANT_EXPIRED");
  EXPECT_EQ(entry["execution"]["elapsedMs"], error["execution"]["elapsedMs"]);
  EXPECT_EQ(entry["execution"]["budgetMs"], 0);

  // A failure after the request's own entries leaves no report beside them.
  native.dispatch_result = corvane::fail("前台窗口已变化，请重新观察");
  const auto failed = ask(click("act-1", now_unix_ms() + 30'000));
  EXPECT_EQ(failed["error"]["code"], "WINDOW_FOCUS_CHANGED");
  const auto after = journal_lines();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1]["log"]["status"], "started");
  EXPECT_EQ(after[2]["log"]["status"], "failed");
  EXPECT_EQ(after[2]["log"]["message"], "派发前检查失败，未发送键鼠输入");
  EXPECT_NE(after[2]["log"]["id"], outbox::preflight_entry_id("T", "S", "act-1"));
}

struct WorkerReportFailure : WorkerRun,
                             ::testing::WithParamInterface<std::pair<bool, const char*>> {};

TEST_P(WorkerReportFailure, AnUnrecordableRefusalStopsControlAndBecomesTheAnswer) {
  const auto [poisoned, text] = GetParam();
  start();
  make_current();
  if (poisoned)
    journal->poison();
  else
    fail_journal_flushes();
  const auto answer = ask(click("late-1", now_unix_ms() - 5'000));
  EXPECT_EQ(answer["error"]["code"], "NATIVE_LOG_UNAVAILABLE");
  EXPECT_EQ(answer["error"]["message"], "本地执行记录不可用");
  EXPECT_EQ(answer["error"]["execution"]["causeCode"], "NATIVE_LOG_UNAVAILABLE");
  EXPECT_EQ(answer["error"]["execution"]["phase"], "preflight");
  EXPECT_EQ(record().last_message, std::optional<std::string>(text));
  EXPECT_EQ(record().current_task_id, std::nullopt);
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(ask(click("late-1", now_unix_ms() - 5'000)), answer);
}

INSTANTIATE_TEST_SUITE_P(Journal, WorkerReportFailure,
                         ::testing::Values(std::pair{true, "电脑日志状态异常"},
                                           std::pair{false, journal_unsafe_error}),
                         [](const auto& info) {
                           return std::string(info.param.first ? "LockBroken" : "AppendFailed");
                         });

// A click held at its dispatch while control stops, then let go.
json answer_of_click_revoked(WorkerRun& run, DisableMode mode, bool input_begun,
                             Result<json> outcome) {
  run.start();
  run.make_current();
  testing::Gate reached, release;
  run.native.on_dispatch = [&](ComputerState&, ExecutionPhase& phase) -> Result<json> {
    if (input_begun) phase = ExecutionPhase::dispatch;
    reached.open();
    release.wait();
    return outcome;
  };
  run.send(WorkerRun::click("act-1", now_unix_ms() + 30'000));
  reached.wait();
  disable(run.state, std::nullopt, mode, control_stopped);
  release.open();
  return run.responses->pop().value_or(json());
}

TEST_F(WorkerRun, DisablingWhileAnActionRunsRevokesItsAnswerAndEndsTheWorker) {
  const auto answer =
      answer_of_click_revoked(*this, DisableMode::disable, true, json{{"eventCompleted", true}});
  const json& error = answer["error"];
  EXPECT_EQ(error["code"], "OUTCOME_UNKNOWN");
  EXPECT_EQ(error["execution"]["causeCode"], "COMPUTER_NOT_BOUND");
  EXPECT_EQ(error["execution"]["phase"], "dispatch");
  EXPECT_EQ(error["execution"]["actionDispatched"], true);
  EXPECT_FALSE(stored("act-1"));

  send(request("list-1", "list_apps"));
  join();
  EXPECT_EQ(responses->pop(), std::nullopt);
  EXPECT_TRUE(session_dropped);
  EXPECT_EQ(native.dispatched.size(), 1u);
}

TEST_F(WorkerRun, ARevokedActionBeforeInputSaysTheTaskIsNoLongerBound) {
  const auto answer = answer_of_click_revoked(*this, DisableMode::disconnect, false,
                                              corvane::fail("前台窗口已变化，请重新观察"));
  EXPECT_EQ(answer["error"]["code"], "COMPUTER_NOT_BOUND");
  EXPECT_EQ(answer["error"]["message"], "电脑任务已停止或授权已改变");
  EXPECT_EQ(answer["error"]["execution"]["actionDispatched"], false);
  EXPECT_FALSE(stored("act-1"));
  // Revoked, not refused before its input: no report beside its own entries.
  for (const auto& line : journal_lines())
    EXPECT_NE(line["log"]["id"], outbox::preflight_entry_id("T", "S", "act-1"));
}

TEST_F(WorkerRun, ARequestAfterTheGenerationMovedOnIsDroppedAndEndsTheWorker) {
  start();
  disable(state, std::nullopt, DisableMode::disconnect, control_stopped);
  send(request("list-1", "list_apps"));
  join();
  EXPECT_EQ(responses->pop(), std::nullopt);
  EXPECT_FALSE(record().tables.seen_requests.contains("list-1"));
  EXPECT_TRUE(session_dropped);
}

TEST_F(WorkerRun, AFullResponseQueueHoldsTheWorkerUntilAnAnswerIsTaken) {
  start();
  for (int i = 1; i <= 32; ++i) send(request("r" + std::to_string(i), "list_apps"));
  testing::Gate reached;
  native.on_observe = [&](ComputerState&) { reached.open(); };
  send(observe("r33"));
  send(request("r34", "list_apps"));
  // The 33rd answer is made; 32 wait untaken, so the worker waits to put it in.
  reached.wait();
  EXPECT_EQ(responses->size(), 32u);
  EXPECT_FALSE(record().tables.seen_requests.contains("r34"));

  EXPECT_EQ((*responses->pop())["id"], "r1");
  for (int i = 2; i <= 34; ++i) {
    const auto answer = responses->pop();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["id"], "r" + std::to_string(i));
    EXPECT_EQ((*answer)["ok"], true) << *answer;
  }
  EXPECT_EQ(responses->size(), 0u);
}

TEST_F(WorkerRun, EitherQueueClosingEndsTheWorkerAndDropsItsSession) {
  start();
  requests.reset();
  join();
  EXPECT_TRUE(session_dropped);
  EXPECT_TRUE(responses->closed());

  session_dropped = false;
  start();
  responses->close();
  send(request("list-1", "list_apps"));
  join();
  EXPECT_TRUE(session_dropped);
  EXPECT_EQ(requests->offer(request("list-2", "list_apps")), Offer::closed);
}

TEST_F(WorkerRun, AWorkerWhoseElementReaderCannotStartEndsTheConnectionOnly) {
  (void)events();
  start([]() -> Result<std::unique_ptr<NativeExecutor>> {
    return corvane::fail("the accessibility bus cannot be reached");
  });
  join();
  EXPECT_EQ(responses->pop(), std::nullopt);
  const auto after = record();
  EXPECT_TRUE(after.enabled);
  EXPECT_FALSE(after.connected);
  EXPECT_EQ(after.allowed_apps, std::vector<std::string>{served_app});
  const auto status = json::parse(status_text());
  EXPECT_EQ(status["error"], "Windows 控件接口不可用");
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(state.connection_generation.load(), 1u);
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(WorkerRun, TheDesktopSessionIsRefusedWhenItsElementReaderCannotBeReached) {
  (void)events();
  fakes.computer.failures.set("connect_element_reader", "the accessibility bus cannot be reached");
  start(desktop_session(fakes.computer, nullptr));
  join();
  EXPECT_EQ(responses->pop(), std::nullopt);
  EXPECT_TRUE(record().enabled);
  EXPECT_FALSE(record().connected);
  EXPECT_EQ(json::parse(status_text())["error"], "Windows 控件接口不可用");

  fakes.computer.failures.clear("connect_element_reader");
  auto reached = desktop_session(fakes.computer, nullptr)();
  ASSERT_TRUE(reached) << reached.error().text;
  EXPECT_TRUE(*reached);
}

TEST_F(WorkerRun, AWorkerThatCannotStartClosesItsQueues) {
  auto [request_in, request_out] = bounded_queue<json>(request_queue_slots);
  auto [response_in, response_out] = bounded_queue<json>(response_queue_slots);
  const auto started = start_worker(
      [](const std::string&, std::function<void()>) -> Result<void> {
        return corvane::fail("no threads");
      },
      WorkerContext{.requests = std::move(request_out),
                    .responses = std::move(response_in),
                    .state = state,
                    .journal = journal,
                    .desktop = fakes.computer,
                    .start_session = borrowed_session(),
                    .connection_generation = 0});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().text, "无法启动电脑执行器");
  EXPECT_EQ(request_in.offer(json::object()), Offer::closed);
  EXPECT_TRUE(response_out.closed());
}

}  // namespace
}  // namespace corvane::computer
