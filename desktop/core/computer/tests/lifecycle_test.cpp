#include "corvane/computer/lifecycle.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "lifecycle_fixture.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;

TEST_F(Lifecycle, TheStatusIsWrittenInItsOwnOrderWithOptionalMembersLeftOut) {
  int checks = 0;
  state.input_desktop_is_default = [&] {
    ++checks;
    return true;
  };
  (void)state.core.with([](ControlRecord& record) {
    record.enabled = true;
    record.allowed_apps = {"C:\\b.exe", "C:\\a.exe"};
  });
  const std::string id = "windows-" + std::string(32, 'a');
  EXPECT_EQ(status_text(), R"({"supported":true,"platform":"windows","computerId":")" + id +
                               R"(","enabled":true,"connected":false,"permissions":{)"
                               R"("accessibility":true,"screenRecording":true},)"
                               R"("allowedApps":["C:\\b.exe","C:\\a.exe"]})");
  EXPECT_EQ(checks, 1);

  (void)state.core.with([](ControlRecord& record) { record.last_message = "电脑控制已停止"; });
  const std::vector<AppEntry> apps{{"C:\\b.exe", "b.exe", "data:image/png;base64,AA=="},
                                   {"C:\\a.exe", "Alpha", std::nullopt}};
  EXPECT_EQ(status_json(current_status(state, apps)).dump(),
            R"({"supported":true,"platform":"windows","computerId":")" + id +
                R"(","enabled":true,"connected":false,"permissions":{)"
                R"("accessibility":true,"screenRecording":true},)"
                R"("allowedApps":["C:\\b.exe","C:\\a.exe"],"apps":[)"
                R"({"appId":"C:\\b.exe","name":"b.exe","icon":"data:image/png;base64,AA=="},)"
                R"({"appId":"C:\\a.exe","name":"Alpha"}],"error":"电脑控制已停止"})");
  EXPECT_EQ(checks, 2);
}

TEST_F(Lifecycle, BrokenLocksLeaveTheIdOutAndTheRestReadThrough) {
  (void)state.core.with([](ControlRecord& record) {
    record.connected = true;
    record.last_message = "电脑连接已断开";
  });
  state.computer_id.poison();
  state.core.poison();
  EXPECT_EQ(status_text(),
            R"({"supported":true,"platform":"windows","enabled":false,"connected":true,)"
            R"("permissions":{"accessibility":false,"screenRecording":false},"allowedApps":[],)"
            R"("error":"电脑连接已断开"})");
}

TEST_F(Lifecycle, NothingIsEmittedBeforeTheHandleIsStoredOrWhenItsLockIsBroken) {
  start_connection();
  connect();
  EXPECT_EQ(disable(state, std::nullopt, DisableMode::disconnect, control_stopped), 1u);
  EXPECT_TRUE(enable(state, {"C:\\a.exe"}).has_value());
  stop_if_current(state, state.connection_generation.load(), "任务已停止");
  EXPECT_TRUE(events().empty());

  attach();
  disable(state, std::nullopt, DisableMode::disable, control_stopped);
  const auto emitted = events();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], json(status_json(current_status(state))));
  EXPECT_FALSE(emitted[0].contains("apps"));

  state.app_handle.poison();
  disable(state, std::nullopt, DisableMode::disable, control_stopped);
  EXPECT_TRUE(events().empty());
}

TEST_F(Lifecycle, DisableWithoutAJournalEndsEverythingAndCountsAGenerationEachTime) {
  attach();
  connect();
  state.active = true;
  state.dispatching = true;
  for (std::uint64_t round = 1; round <= 2; ++round) {
    EXPECT_EQ(disable(state, std::nullopt, DisableMode::disable, control_stopped), round);
    EXPECT_EQ(state.connection_generation.load(), round);
    EXPECT_EQ(state.control_generation.load(), round);
    EXPECT_FALSE(state.active.load());
    EXPECT_FALSE(state.dispatching.load());
    const auto status = json::parse(status_text());
    EXPECT_EQ(status["enabled"], false);
    EXPECT_EQ(status["connected"], false);
    EXPECT_EQ(status["allowedApps"], json::array());
    EXPECT_EQ(status["error"], "电脑控制已停止");
    EXPECT_EQ(events().size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(journal_dir()));
}

TEST_F(Lifecycle, ADisableForAnEarlierConnectionChangesNothing) {
  attach();
  connect();
  start_connection();
  disable(state, std::nullopt, DisableMode::disconnect, control_stopped);
  ASSERT_EQ(events().size(), 1u);
  start_connection();
  const auto before = status_text();
  const auto control = state.control_generation.load();

  EXPECT_EQ(disable(state, 0, DisableMode::disable, "电脑连接已断开"), 1u);
  EXPECT_EQ(status_text(), before);
  EXPECT_EQ(state.control_generation.load(), control);
  EXPECT_FALSE(connection->stop.watcher().cancelled());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(journal_lines().size(), 1u);  // the earlier connection's end only

  EXPECT_EQ(disable(state, 1, DisableMode::disconnect, "电脑连接已断开"), 2u);
  EXPECT_TRUE(connection->stop.watcher().cancelled());
  EXPECT_EQ(json::parse(status_text())["error"], "电脑连接已断开");
}

TEST_F(Lifecycle, EndingAConnectionStopsItAndTellsItsJournalWhy) {
  const struct {
    DisableMode mode;
    const char* status;
    const char* message;
    bool stays_enabled;
  } cases[] = {
      {DisableMode::disable, "disabled", "本机已关闭电脑控制", false},
      {DisableMode::disconnect, "disconnected", "电脑控制连接已断开", true},
  };
  attach();
  for (const auto& c : cases) {
    std::filesystem::remove_all(journal_dir());
    connect({"C:\\a.exe"});
    start_connection();
    const auto watcher = connection->stop.watcher();
    disable(state, std::nullopt, c.mode, control_stopped);
    EXPECT_TRUE(watcher.cancelled()) << c.status;
    EXPECT_FALSE(*state.journal.with([](SharedJournal& slot) { return bool(slot); }));
    EXPECT_FALSE(
        *state.connection.with([](std::shared_ptr<ConnectionHandle>& slot) { return bool(slot); }));
    const auto lines = journal_lines();
    ASSERT_EQ(lines.size(), 1u) << c.status;
    const json& entry = lines[0].at("log");
    std::vector<std::string> members;
    for (const auto& [name, value] : entry.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"at", "id", "kind", "message", "sessionId",
                                                 "status", "taskId", "v"}));
    EXPECT_EQ(entry["status"], c.status);
    EXPECT_EQ(entry["message"], c.message);
    EXPECT_EQ(entry["sessionId"], "");
    EXPECT_EQ(entry["taskId"], "");
    EXPECT_EQ(entry["kind"], "log");
    EXPECT_EQ(entry["v"], 1);
    const auto after = record();
    EXPECT_EQ(after.enabled, c.stays_enabled);
    EXPECT_EQ(after.allowed_apps.size(), c.stays_enabled ? 1u : 0u);
    EXPECT_FALSE(after.connected);
    EXPECT_EQ(events().size(), 1u) << c.status;
  }
}

TEST_F(Lifecycle, AJournalThatCannotTakeTheEndingEntryDoesNotHoldTheEndUp) {
  attach();
  connect();
  start_connection();
  fail_journal_flushes();
  EXPECT_EQ(disable(state, std::nullopt, DisableMode::disable, control_stopped), 1u);
  const auto after = record();
  EXPECT_FALSE(after.enabled);
  // The journal was no longer current: its failure is not the reason shown.
  EXPECT_EQ(after.last_message, std::optional<std::string>(control_stopped));
  EXPECT_EQ(state.control_generation.load(), 1u);
}

TEST_F(Lifecycle, StoppingMovesTheCurrentTaskAsideAndHandsBackTheTakeOver) {
  (void)state.core.with([](ControlRecord& record) { record.current_task_id = "T"; });
  state.active = true;
  state.taken_over = true;
  const bool was_taken_over = *state.core.with([&](ControlRecord& record) {
    return stop_with_message(state, record, "用户已接管，电脑操作已暂停");
  });
  EXPECT_TRUE(was_taken_over);
  EXPECT_FALSE(state.taken_over.load());
  EXPECT_FALSE(state.active.load());
  EXPECT_EQ(state.control_generation.load(), 1u);
  auto after = record();
  EXPECT_EQ(after.current_task_id, std::nullopt);
  EXPECT_TRUE(after.tables.stopped_tasks.contains("T"));
  EXPECT_EQ(after.last_message, std::optional<std::string>("用户已接管，电脑操作已暂停"));

  EXPECT_FALSE(*state.core.with(
      [&](ControlRecord& record) { return stop_with_message(state, record, "任务已停止"); }));
  EXPECT_EQ(state.control_generation.load(), 2u);
  EXPECT_EQ(record().tables.stopped_tasks.size(), 1u);
}

TEST_F(Lifecycle, EnablingStartsAFreshEnablement) {
  attach();
  connect({"C:\\old.exe"});
  start_connection();
  (void)state.core.with([](ControlRecord& record) {
    record.last_message = "电脑连接已断开";
    record.tables.seen_requests.insert("r1");
    record.tables.stopped_tasks.insert("T");
    record.task_sessions["T"] = "S";
  });
  ASSERT_TRUE(enable(state, {"C:\\b.exe", "C:\\a.exe"}).has_value());
  EXPECT_TRUE(connection->stop.watcher().cancelled());
  const auto after = record();
  EXPECT_TRUE(after.enabled);
  EXPECT_FALSE(after.connected);
  EXPECT_EQ(after.allowed_apps, (std::vector<std::string>{"C:\\b.exe", "C:\\a.exe"}));
  EXPECT_EQ(after.last_message, std::nullopt);
  EXPECT_TRUE(after.tables.seen_requests.empty());
  EXPECT_TRUE(after.tables.stopped_tasks.empty());
  EXPECT_TRUE(after.task_sessions.empty());
  const auto emitted = events();
  ASSERT_EQ(emitted.size(), 2u);  // the ended connection, then the enablement
  EXPECT_FALSE(emitted[1].contains("error"));
  EXPECT_EQ(emitted[1]["enabled"], true);

  state.core.poison();
  const auto refused = enable(state, {"C:\\a.exe"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, control_state_unavailable);
}

TEST_F(Lifecycle, AnActionLogEntryCarriesOnlyTheTextsItHas) {
  attach();
  start_connection();
  ASSERT_TRUE(record_action_log(
      state, *journal, {.status = "taken_over", .message = "用户使用键鼠接管，电脑操作已暂停"}));
  ASSERT_TRUE(record_action_log(state, *journal,
                                {.status = "started",
                                 .request_id = "r1",
                                 .task_id = "T",
                                 .session_id = "S",
                                 .action_type = "click",
                                 .app_id = "C:\\a.exe",
                                 .message = "开始电脑操作"}));
  EXPECT_TRUE(events().empty());

  std::ifstream file(outbox::journal_path(journal_dir(), "acct", "dev"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    // Written compactly with every member in ascending byte order.
    EXPECT_EQ(json::parse(line).dump(), line);
    EXPECT_TRUE(std::regex_match(json::parse(line)["log"]["id"].get<std::string>(),
                                 std::regex("log-[0-9a-f]{32}")));
  }
  const auto first = json::parse(lines[0])["log"];
  EXPECT_FALSE(first.contains("requestId"));
  EXPECT_FALSE(first.contains("actionType"));
  EXPECT_FALSE(first.contains("appId"));
  auto second = json::parse(lines[1])["log"];
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_TRUE(second["at"].is_number_unsigned());
  second.erase("id");
  second.erase("at");
  EXPECT_EQ(second, (json{{"actionType", "click"},
                          {"appId", "C:\\a.exe"},
                          {"kind", "log"},
                          {"message", "开始电脑操作"},
                          {"requestId", "r1"},
                          {"sessionId", "S"},
                          {"status", "started"},
                          {"taskId", "T"},
                          {"v", 1}}));
}

TEST_F(Lifecycle, AJournalThatFailsStopsControlOnlyWhileItIsTheCurrentOne) {
  attach();
  connect();
  start_connection();
  fail_journal_flushes();
  const auto failed =
      record_action_log(state, *journal, {.status = "started", .message = "开始电脑操作"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, journal_unsafe_error);
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(record().last_message, std::optional<std::string>(journal_unsafe_error));
  const auto emitted = events();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0]["error"], journal_unsafe_error);

  // An older journal: the text comes back and today's control goes on.
  const auto older = journal;
  start_connection();
  (void)state.core.with([](ControlRecord& record) { record.last_message.reset(); });
  const auto stale =
      record_action_log(state, *older, {.status = "started", .message = "开始电脑操作"});
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().text, journal_unsafe_error);
  EXPECT_EQ(state.control_generation.load(), 1u);
  EXPECT_EQ(record().last_message, std::nullopt);

  journal->poison();
  const auto broken =
      record_action_log(state, *journal, {.status = "started", .message = "开始电脑操作"});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text, log_state_unavailable);
  EXPECT_EQ(state.control_generation.load(), 1u);
}

TEST_F(Lifecycle, StopsLogsAndReadsFromManyThreadsKeepToOneLockOrder) {
  attach();
  connect();
  start_connection();
  constexpr int rounds = 200;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) disable(state, std::nullopt, DisableMode::disconnect, "a");
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) (void)enable(state, {"C:\\a.exe"});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i)
      (void)record_action_log(state, *journal, {.status = "stopped", .message = "m"});
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      (void)check_task_bound(state, "T", state.control_generation.load(),
                             state.connection_generation.load());
      stop_if_current(state, state.connection_generation.load(), "b");
      emit_state_event(state);
    }
  });
  for (auto& thread : threads) thread.join();
  // Every disable, the one inside each enable included, counted exactly once.
  EXPECT_EQ(state.connection_generation.load(), 2u * rounds);
  EXPECT_GE(state.control_generation.load(), 2u * rounds);
  EXPECT_EQ(journal_lines().size(), rounds + 1u);  // the logs and the first disconnect
}

}  // namespace
}  // namespace corvane::computer
