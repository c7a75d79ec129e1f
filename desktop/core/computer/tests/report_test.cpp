#include "corvane/computer/report.hpp"

#include <gtest/gtest.h>

#include "corvane/computer/lifecycle.hpp"
#include "lifecycle_fixture.hpp"

namespace corvane::computer {
namespace {

using nlohmann::json;

struct PreflightReporting : Lifecycle {
  PreflightReporting() { start_connection(); }
  Result<void> report_of(const json& error, std::string_view request = "r") {
    return outbox::report(*journal, {.request_id = request,
                                     .task_id = "t",
                                     .session_id = "s",
                                     .action_type = "click",
                                     .error = error});
  }
};

TEST_F(PreflightReporting, TheEntryCopiesTheErrorInNameOrderUnderItsDigestId) {
  const json error = policy::error_message(
      "r", "本次操作授权已过期，请重新批准",
      policy::ExecutionInfo{std::chrono::milliseconds(7), ExecutionPhase::preflight, 0})["error"];
  const auto before = now_unix_ms();
  ASSERT_TRUE(report_of(error).has_value());
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 1u);
  const json& entry = lines[0]["log"];
  EXPECT_GE(entry["at"].get<std::uint64_t>(), before);
  EXPECT_LE(entry["at"].get<std::uint64_t>(), now_unix_ms());
  json expected = entry;
  expected["at"] = 0;
  EXPECT_EQ(
      expected.dump(),
      R"({"actionType":"click","at":0,"code":"GRANT_EXPIRED","execution":{"actionDispatched":false,"budgetMs":0,"causeCode":"GRANT_EXPIRED","elapsedMs":7,"phase":"preflight"},)"
      R"("id":"log-9866493f10b52e9635c380b3673f74fa80532ddf1b0cab6b83dc14a430a474f1",)"
      R"("kind":"log","message":"派发前检查失败，未发送键鼠输入","requestId":"r","sessionId":"s","status":"failed","taskId":"t","v":1})");
  EXPECT_EQ(outbox::preflight_entry_id("t", "s", "r"),
            "log-9866493f10b52e9635c380b3673f74fa80532ddf1b0cab6b83dc14a430a474f1");
}

TEST_F(PreflightReporting, MissingPartsOfTheErrorBecomeNull) {
  const struct {
    const char* request;
    json error;
    json code;
  } cases[] = {
      {"no-execution",
       {{"code", "INVALID_ACTION"}, {"message", "请求或动作参数无效"}},
       "INVALID_ACTION"},
      {"plain-text", "本地电脑操作失败", nullptr},
      {"execution-no-object", {{"code", 3}, {"execution", "x"}}, 3},
  };
  for (const auto& c : cases) ASSERT_TRUE(report_of(c.error, c.request).has_value()) << c.request;
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json& entry = lines[i]["log"];
    EXPECT_EQ(entry["requestId"], cases[i].request);
    EXPECT_EQ(entry["code"], cases[i].code) << cases[i].request;
    EXPECT_EQ(entry["execution"], json({{"actionDispatched", false},
                                        {"budgetMs", nullptr},
                                        {"causeCode", cases[i].code},
                                        {"elapsedMs", nullptr},
                                        {"phase", "preflight"}}))
        << cases[i].request;
  }
}

TEST_F(PreflightReporting, ARequestIsReportedOnceAndNeverBesideAnEntryOfItsOwn) {
  const json error{{"code", "GRANT_EXPIRED"}};
  ASSERT_TRUE(report_of(error).has_value());
  ASSERT_TRUE(report_of(error).has_value());
  EXPECT_EQ(journal_lines().size(), 1u);

  // Any entry of the request already kept, whatever its status.
  ASSERT_TRUE(record_action_log(state, *journal,
                                {.status = "started",
                                 .request_id = "r2",
                                 .task_id = "t",
                                 .session_id = "s",
                                 .action_type = "click",
                                 .message = "开始电脑操作"})
                  .has_value());
  ASSERT_TRUE(report_of(error, "r2").has_value());
  const auto lines = journal_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["log"]["status"], "started");
}

TEST_F(PreflightReporting, ABrokenLockOrAFailedAppendIsTheReportsFailure) {
  fail_journal_flushes();
  const auto unsaved = report_of(json{{"code", "GRANT_EXPIRED"}});
  ASSERT_FALSE(unsaved.has_value());
  EXPECT_EQ(unsaved.error().text, journal_unsafe_error);
  journal->poison();
  const auto broken = report_of(json{{"code", "GRANT_EXPIRED"}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().text, log_state_unavailable);
}

}  // namespace
}  // namespace corvane::computer
