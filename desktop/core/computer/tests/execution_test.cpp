#include "corvane/computer/execution.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "corvane/computer/windows.hpp"
#include "lifecycle_fixture.hpp"
#include "scripted_native.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;
using platform::ProcessAccess;
using platform::ScreenRect;
using platform::WindowFacts;

constexpr const char* editor = "c:\\apps\\editor.exe";

struct Execution : Lifecycle {
  Execution() {
    attach();
    connect({editor});
    start_connection();
    add_window(1, 100, "C:\\Apps\\Editor.exe");
  }
  void add_window(platform::NativeWindow handle, std::uint32_t pid, std::string path) {
    fakes.computer.add_window({handle, WindowFacts{.visible = true,
                                                   .class_name = "App",
                                                   .pid = pid,
                                                   .rect = ScreenRect{10, 10, 410, 310}}});
    fakes.computer.set_process(pid, {ProcessAccess::ordinary, std::move(path)});
  }
  RequestContext context(json frame) {
    RequestContext context{.frame = std::move(frame),
                           .request_id = "r1",
                           .state = state,
                           .journal = *journal,
                           .desktop = fakes.computer,
                           .native = native};
    auto member = [&](const char* name) {
      const auto found = context.frame.find(name);
      return found != context.frame.end() && found->is_string() ? found->get<std::string>() : "";
    };
    context.task_id = member("taskId");
    context.session_id = member("sessionId");
    if (context.frame.is_object() && context.frame.contains("args"))
      context.args = context.frame["args"];
    return context;
  }
  Result<json> run(json frame) {
    auto request = context(std::move(frame));
    return execute_request(request);
  }
  static json observe_frame(json args = {{"appId", editor}}) {
    return {{"operation", "observe"}, {"taskId", "T"}, {"sessionId", "S"}, {"args", args}};
  }
  static json grant(std::uint64_t expires_at, std::string id = "g1", std::string task = "T") {
    return {{"id", id}, {"taskId", task}, {"expiresAt", expires_at}};
  }
  static json click() { return {{"type", "click"}, {"appId", editor}, {"snapshotId", "s1"}}; }
  static json execute_frame(json args) {
    return {{"operation", "execute"}, {"taskId", "T"}, {"sessionId", "S"}, {"args", args}};
  }
  static json fresh_execute() {
    return execute_frame({{"action", click()}, {"grant", grant(now_unix_ms() + 30'000)}});
  }
  // The journal's entries after the first `skip`, as (status, message).
  std::vector<std::pair<std::string, std::string>> logged(std::size_t skip = 0) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto lines = journal_lines();
    for (std::size_t i = skip; i < lines.size(); ++i)
      out.emplace_back(lines[i]["log"]["status"], lines[i]["log"]["message"]);
    return out;
  }

  ScriptedNative native;
};

using Logged = std::vector<std::pair<std::string, std::string>>;

TEST_F(Execution, OnlyTheFourOperationsAreKnown) {
  for (const json& frame :
       {json::array({"stop"}), json("stop"), json::object(), json{{"operation", 1}},
        json{{"operation", "Stop"}}, json{{"operation", "exec"}}, json{{"operation", nullptr}}}) {
    const auto answer = run(frame);
    ASSERT_FALSE(answer.has_value()) << frame;
    EXPECT_EQ(answer.error().text, "电脑协议无效") << frame;
  }
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_EQ(native.forgotten, 0);
}

TEST_F(Execution, StopEndsTheTasksItNamesAndNeverFails) {
  (void)state.core.with([](ControlRecord& r) {
    r.current_task_id = "T";
    r.task_sessions = {{"T", "S"}, {"U", "S2"}};
  });
  // Another task: marked stopped, control goes on.
  EXPECT_EQ(run({{"operation", "stop"}, {"taskId", "U"}}), json({{"stopped", true}}));
  EXPECT_TRUE(record().tables.stopped_tasks.contains("U"));
  EXPECT_EQ(record().current_task_id, std::optional<std::string>("T"));
  EXPECT_EQ(state.control_generation.load(), 0u);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(native.forgotten, 1);
  (void)state.core.with([](ControlRecord& r) { r.current_task_id = "U"; });
  const auto later = run({{"operation", "observe"},
                          {"taskId", "U"},
                          {"sessionId", "S2"},
                          {"args", {{"appId", editor}}}});
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().text, task_stopped);

  // No task and no session: control stops, even with nothing current.
  (void)state.core.with([](ControlRecord& r) { r.current_task_id.reset(); });
  EXPECT_EQ(run({{"operation", "stop"}}), json({{"stopped", true}}));
  EXPECT_EQ(record().last_message, std::optional<std::string>("任务已停止"));
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(logged(),
            (Logged{{"stopped", "本机收到停止任务请求"}, {"stopped", "本机收到停止任务请求"}}));
  const auto entry = journal_lines().back()["log"];
  EXPECT_EQ(entry["taskId"], "");
  EXPECT_EQ(entry["sessionId"], "");
  EXPECT_FALSE(entry.contains("requestId"));

  // A stop for an earlier connection changes and logs nothing.
  state.connection_generation = 5;
  EXPECT_EQ(run({{"operation", "stop"}}), json({{"stopped", true}}));
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(journal_lines().size(), 2u);

  // A journal that cannot take the entry does not make the stop fail.
  state.connection_generation = 0;
  fail_journal_flushes();
  EXPECT_EQ(run({{"operation", "stop"}, {"sessionId", "S"}}), json({{"stopped", true}}));
  EXPECT_TRUE(record().tables.stopped_tasks.contains("T"));
}

TEST_F(Execution, AStopOfATaskOnlyObservedSoFarMarksItWithoutStoppingControl) {
  ASSERT_TRUE(run(observe_frame()).has_value());
  EXPECT_EQ(run({{"operation", "stop"}, {"taskId", "T"}}), json({{"stopped", true}}));
  EXPECT_TRUE(record().tables.stopped_tasks.contains("T"));
  EXPECT_EQ(state.control_generation.load(), 0u);
  EXPECT_EQ(run(observe_frame()).error().text, task_stopped);

  // Once it has executed, its session is known and stopping it stops control.
  (void)state.core.with([](ControlRecord& r) {
    r.current_task_id = "V";
    r.task_sessions["V"] = "S9";
  });
  EXPECT_EQ(run({{"operation", "stop"}, {"sessionId", "S9"}}), json({{"stopped", true}}));
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(record().last_message, std::optional<std::string>("任务已停止"));
}

TEST_F(Execution, ListAppsGivesTheRunningAllowedAppsInTheirOrder) {
  add_window(2, 200, "C:\\Apps\\abc.exe");
  add_window(3, 100, "C:\\Apps\\Editor.exe");  // a second window of the same program
  add_window(4, 300, "D:\\Zed.exe");
  add_window(5, 400, "C:\\Apps\\Other.exe");
  (void)state.core.with([](ControlRecord& r) {
    r.allowed_apps = {"c:\\apps\\abc.exe", "d:\\zed.exe", editor, "C:\\Apps\\Other.exe"};
  });
  // Ids are lower-cased paths, so their names sort by bytes as written there.
  const auto listed = run({{"operation", "list_apps"}});
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  EXPECT_EQ(*listed, json({{"apps",
                            {{{"appId", "c:\\apps\\abc.exe"}, {"name", "abc.exe"}},
                             {{"appId", editor}, {"name", "editor.exe"}},
                             {{"appId", "d:\\zed.exe"}, {"name", "zed.exe"}}}}}));
  EXPECT_TRUE(journal_lines().empty());

  (void)state.core.with([](ControlRecord& r) { r.connected = false; });
  EXPECT_EQ(run({{"operation", "list_apps"}}).error().text, task_stopped);
  (void)state.core.with([](ControlRecord& r) {
    r.connected = true;
    r.enabled = false;
  });
  EXPECT_EQ(run({{"operation", "list_apps"}}).error().text, task_stopped);
  state.core.poison();
  EXPECT_EQ(run({{"operation", "list_apps"}}).error().text, control_state_unavailable);
}

TEST_F(Execution, AnObservationIsJournaledBeforeAndAfterIt) {
  auto request = context(observe_frame());
  const auto answer = execute_request(request);
  EXPECT_EQ(answer, json({{"snapshotId", "s1"}}));
  EXPECT_EQ(request.phase, ExecutionPhase::observe);
  EXPECT_EQ(native.observed, std::vector<std::string>{editor});
  const auto after = record();
  EXPECT_EQ(after.current_task_id, std::optional<std::string>("T"));
  EXPECT_EQ(after.current_session_id, std::optional<std::string>("S"));
  EXPECT_TRUE(state.active.load());
  EXPECT_EQ(logged(),
            (Logged{{"started", "读取授权应用当前画面"}, {"completed", "已读取授权应用当前画面"}}));
  for (const auto& line : journal_lines()) {
    EXPECT_EQ(line["log"]["actionType"], "observe");
    EXPECT_EQ(line["log"]["appId"], editor);
    EXPECT_EQ(line["log"]["requestId"], "r1");
    EXPECT_EQ(line["log"]["taskId"], "T");
  }

  native.observation = corvane::fail("图像编码失败");
  EXPECT_EQ(run(observe_frame()).error().text, "图像编码失败");
  EXPECT_EQ(logged(2),
            (Logged{{"started", "读取授权应用当前画面"}, {"failed", "未能读取授权应用当前画面"}}));
}

TEST_F(Execution, AnObservationThatCannotBeginIsRefusedWithoutATrace) {
  const struct {
    json frame;
    const char* refusal;
  } cases[] = {
      {{{"operation", "observe"}, {"sessionId", "S"}, {"args", {{"appId", editor}}}},
       "缺少电脑任务归属"},
      {{{"operation", "observe"}, {"taskId", "T"}, {"args", {{"appId", editor}}}},
       "缺少电脑任务归属"},
      {observe_frame(json::object()), "缺少有效的 appId"},
      {observe_frame({{"appId", 5}}), "缺少有效的 appId"},
      {observe_frame({{"appId", ""}}), "缺少有效的 appId"},
      {observe_frame({{"appId", std::string(4097, 'a')}}), "缺少有效的 appId"},
      {observe_frame({{"appId", "C:\\Apps\\Editor.exe"}}), "此应用尚未在电脑授权"},
  };
  for (const auto& c : cases) {
    const auto answer = run(c.frame);
    ASSERT_FALSE(answer.has_value()) << c.frame;
    EXPECT_EQ(answer.error().text, c.refusal) << c.frame;
  }
  EXPECT_TRUE(native.observed.empty());
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_FALSE(state.active.load());

  fail_journal_flushes();
  EXPECT_EQ(run(observe_frame()).error().text, journal_unsafe_error);
  EXPECT_TRUE(native.observed.empty());
}

TEST_F(Execution, ADesktopThatGoesAwayDuringAnObservationStopsControl) {
  native.on_observe = [&](ComputerState&) { fakes.computer.set_input_desktop("Winlogon"); };
  EXPECT_EQ(run(observe_frame()), json({{"snapshotId", "s1"}}));
  EXPECT_EQ(logged(), (Logged{{"started", "读取授权应用当前画面"},
                              {"permission_denied", "Windows 普通用户桌面不可用，电脑操作已暂停"},
                              {"completed", "已读取授权应用当前画面"}}));
  const auto denied = journal_lines()[1]["log"];
  EXPECT_EQ(denied["taskId"], "");
  EXPECT_FALSE(denied.contains("requestId") || denied.contains("appId") ||
               denied.contains("actionType"));
  EXPECT_EQ(record().last_message, std::optional<std::string>("Windows 桌面权限不可用"));
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_TRUE(record().tables.stopped_tasks.contains("T"));
}

TEST_F(Execution, AnAcceptedGrantBindsTheTaskAndTheActionIsJournaledAroundItsDispatch) {
  (void)state.core.with([](ControlRecord& r) { r.last_message = "电脑连接已断开"; });
  auto request = context(fresh_execute());
  const auto answer = execute_request(request);
  EXPECT_EQ(answer.value(), native.dispatch_result.value());
  EXPECT_EQ(native.dispatched, std::vector<std::string>{"click"});
  EXPECT_TRUE(native.dispatching_seen);
  EXPECT_FALSE(state.dispatching.load());
  EXPECT_EQ(request.pending_report, std::nullopt);
  EXPECT_GT(request.budget_ms, 25'000u);
  const auto after = record();
  EXPECT_EQ(after.current_task_id, std::optional<std::string>("T"));
  EXPECT_EQ(after.task_sessions.at("T"), "S");
  EXPECT_EQ(after.last_message, std::nullopt);
  EXPECT_TRUE(after.tables.used_grants.contains("g1"));
  EXPECT_TRUE(state.active.load());
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(logged(), (Logged{{"started", "开始电脑操作"}, {"completed", "电脑操作已完成"}}));
  EXPECT_EQ(journal_lines()[0]["log"]["actionType"], "click");

  const auto again = run(fresh_execute());
  EXPECT_EQ(again.error().text, "本次操作授权已使用");
  EXPECT_EQ(native.dispatched.size(), 1u);

  // Only the JSON value true skips the verification.
  for (const json& skip : {json(true), json("true"), json(1)}) {
    auto frame = fresh_execute();
    frame["args"]["grant"]["id"] = "g-" + skip.dump();
    frame["args"]["skipPostVerification"] = skip;
    ASSERT_TRUE(run(frame).has_value()) << skip;
  }
  EXPECT_EQ(native.skipped, (std::vector<bool>{false, true, false, false}));
}

TEST_F(Execution, AnActionRefusedBeforeItsGrantIsSpentSendsNothing) {
  const auto now = now_unix_ms();
  (void)state.core.with([](ControlRecord& r) { r.tables.stopped_tasks.insert("X"); });
  const struct {
    const char* what;
    json frame;
    const char* refusal;
  } cases[] = {
      {"no session",
       {{"operation", "execute"},
        {"taskId", "T"},
        {"args", {{"action", click()}, {"grant", grant(now + 30'000)}}}},
       "缺少电脑任务归属"},
      {"no action", execute_frame({{"grant", grant(now + 30'000)}}), "电脑动作无效"},
      {"an extra member",
       execute_frame(
           {{"action",
             {{"type", "click"}, {"appId", editor}, {"snapshotId", "s"}, {"button", "left"}}},
            {"grant", grant(now + 30'000)}}),
       "电脑动作无效"},
      {"no grant", execute_frame({{"action", click()}}), "电脑操作缺少有效授权"},
      {"a grant with more",
       execute_frame({{"action", click()},
                      {"grant", {{"id", "g"}, {"taskId", "T"}, {"expiresAt", now}, {"x", 1}}}}),
       "电脑操作缺少有效授权"},
      {"an app not allowed",
       execute_frame(
           {{"action", {{"type", "click"}, {"appId", "C:\\Apps\\Editor.exe"}, {"snapshotId", "s"}}},
            {"grant", grant(now + 30'000)}}),
       "此应用尚未在电脑授权"},
      {"another task's grant",
       execute_frame({{"action", click()}, {"grant", grant(now + 30'000, "g", "U")}}),
       "本次操作授权已失效"},
      {"expired", execute_frame({{"action", click()}, {"grant", grant(now - 5'000)}}),
       "本次操作授权已过期，请重新批准"},
      {"too long", execute_frame({{"action", click()}, {"grant", grant(now + 90'000)}}),
       "本次操作授权超出有效期上限"},
  };
  for (const auto& c : cases) {
    const auto answer = run(c.frame);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error().text, c.refusal) << c.what;
  }
  EXPECT_TRUE(native.dispatched.empty());
  EXPECT_TRUE(record().tables.used_grants.empty());
  EXPECT_TRUE(journal_lines().empty());
  EXPECT_FALSE(state.active.load());

  // How long a refused grant had left is still reported.
  auto expired = context(execute_frame({{"action", click()}, {"grant", grant(now - 5'000)}}));
  (void)execute_request(expired);
  EXPECT_EQ(expired.budget_ms, 0u);
  auto too_long = context(execute_frame({{"action", click()}, {"grant", grant(now + 90'000)}}));
  (void)execute_request(too_long);
  EXPECT_EQ(too_long.budget_ms, 60'000u);

  // A lost binding comes before the grant, which stays unspent.
  state.taken_over = true;
  EXPECT_EQ(run(fresh_execute()).error().text, taken_over_text);
  state.taken_over = false;
  state.control_generation = 9;
  (void)state.core.with([](ControlRecord& r) { r.tables.stopped_tasks.insert("T"); });
  EXPECT_EQ(run(fresh_execute()).error().text, task_stopped);
  EXPECT_TRUE(record().tables.used_grants.empty());
}

TEST_F(Execution, TheFinalEntrySaysWhetherInputMayHaveBeenSent) {
  const struct {
    const char* what;
    std::function<Result<json>(ComputerState&, ExecutionPhase&)> dispatch;
    Logged final;
  } cases[] = {
      {"refused before input",
       [](ComputerState&, ExecutionPhase&) -> Result<json> {
         return corvane::fail("操作位置被其它窗口遮挡，请重新观察");
       },
       {{"failed", "派发前检查失败，未发送键鼠输入"}}},
      {"taken over before input",
       [](ComputerState& s, ExecutionPhase&) -> Result<json> {
         s.taken_over = true;
         return corvane::fail(taken_over_text);
       },
       {{"failed", "派发前检查失败，未发送键鼠输入"}}},
      {"taken over once input was sent",
       [](ComputerState& s, ExecutionPhase& phase) -> Result<json> {
         phase = ExecutionPhase::dispatch;
         s.taken_over = true;
         return corvane::fail(taken_over_text);
       },
       {{"unknown", "电脑操作未确认完成，请重新观察，勿重放"}}},
      {"verification failed",
       [](ComputerState&, ExecutionPhase& phase) -> Result<json> {
         phase = ExecutionPhase::post_observe;
         return corvane::fail("图像编码失败");
       },
       {{"unknown", "电脑操作未确认完成，请重新观察，勿重放"}}},
  };
  int round = 0;
  for (const auto& c : cases) {
    state.taken_over = false;
    native.on_dispatch = c.dispatch;
    auto frame = fresh_execute();
    frame["args"]["grant"]["id"] = "g" + std::to_string(round++);
    const auto answer = run(frame);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(logged(journal_lines().size() - 1), c.final) << c.what;
    EXPECT_FALSE(state.dispatching.load()) << c.what;
  }
}

TEST_F(Execution, AConnectionThatEndsBeforeTheInputLetsNoInputOut) {
  // The connection is replaced while the "started" entry is being written.
  (void)journal->with([&](outbox::Outbox& outbox) {
    outbox.file_ops.write_all = [&, write = outbox.file_ops.write_all](int fd,
                                                                       std::string_view bytes) {
      state.connection_generation.fetch_add(1);
      return write(fd, bytes);
    };
  });
  state.dispatching = false;
  const auto answer = run(fresh_execute());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, binding_changed);
  EXPECT_TRUE(native.dispatched.empty());
  EXPECT_FALSE(state.dispatching.load());
  EXPECT_EQ(logged(),
            (Logged{{"started", "开始电脑操作"}, {"failed", "派发前检查失败，未发送键鼠输入"}}));
}

TEST_F(Execution, AFinalEntryThatCannotBeWrittenReplacesTheOutcome) {
  native.on_dispatch = [&](ComputerState&, ExecutionPhase& phase) -> Result<json> {
    phase = ExecutionPhase::dispatch;
    (void)journal->with([](outbox::Outbox& outbox) {
      outbox.file_ops.write_all = [](int, std::string_view) { return false; };
    });
    return json{{"eventCompleted", true}, {"verificationSkipped", true}};
  };
  const auto answer = run(fresh_execute());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, journal_unsafe_error);
  EXPECT_EQ(logged(), (Logged{{"started", "开始电脑操作"}}));
}

TEST_F(Execution, AStartedEntryThatCannotBeWrittenSendsNoInput) {
  fail_journal_flushes();
  const auto answer = run(fresh_execute());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, journal_unsafe_error);
  EXPECT_TRUE(native.dispatched.empty());
}

TEST_F(Execution, TheActionTypeIsKeptForTheJournalOnlyWhileItsGrantIsRefused) {
  (void)state.core.with([](ControlRecord& r) {
    r.current_task_id = "T";
    r.current_session_id = "S";
  });
  auto refused = context(execute_frame({{"action", click()}, {"grant", grant(0)}}));
  (void)execute_request(refused);
  EXPECT_EQ(refused.pending_report, std::optional<std::string>("click"));

  auto accepted = context(fresh_execute());
  ASSERT_TRUE(execute_request(accepted).has_value());
  EXPECT_EQ(accepted.pending_report, std::nullopt);

  // Refused before its type was noted, or for a task that is not the current one.
  auto unread = context(execute_frame({{"grant", grant(0)}}));
  (void)execute_request(unread);
  EXPECT_EQ(unread.pending_report, std::nullopt);
  auto other = context(execute_frame({{"action", click()}, {"grant", grant(0)}}));
  other.session_id = "S2";
  (void)execute_request(other);
  EXPECT_EQ(other.pending_report, std::nullopt);
}

TEST(TracksPendingReport, OnlySafeIdsOfTheCurrentTaskAndATrackedType) {
  const std::optional<std::string> t = "T-1_a", s = "S";
  EXPECT_TRUE(tracks_pending_report("T-1_a", "S", t, s, "click"));
  for (const char* type : {"key", "type", "drag", "scroll"})
    EXPECT_TRUE(tracks_pending_report("T-1_a", "S", t, s, type)) << type;
  EXPECT_FALSE(tracks_pending_report("T-1_a", "S", t, s, "observe"));
  EXPECT_FALSE(tracks_pending_report("T-1_a", "S", t, s, "Click"));
  EXPECT_FALSE(tracks_pending_report("T-1_a", "S", std::nullopt, s, "click"));
  EXPECT_FALSE(tracks_pending_report("T-1_a", "S", t, std::nullopt, "click"));
  EXPECT_FALSE(tracks_pending_report("T-1_a", "S", t, "S2", "click"));
  const std::string long_id(129, 'a');
  EXPECT_FALSE(tracks_pending_report(long_id, "S", long_id, s, "click"));
  EXPECT_TRUE(tracks_pending_report(std::string(128, 'a'), "S", std::string(128, 'a'), s, "click"));
  EXPECT_FALSE(tracks_pending_report("T 1", "S", "T 1", s, "click"));
  EXPECT_FALSE(tracks_pending_report("", "", std::string(), std::string(), "click"));
}

}  // namespace
}  // namespace corvane::computer
