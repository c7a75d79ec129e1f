#include "corvane/computer/policy.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "corvane/computer/lifecycle.hpp"

namespace corvane::computer::policy {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::uint64_t now = 1'700'000'000'000;

TEST(CheckBudget, RefusesInItsOrderAndSpendsOnlyAnAcceptedGrant) {
  const struct {
    const char* what;
    Grant grant;
    std::function<void(SessionTables&)> before;
    std::optional<std::string> refusal;
  } cases[] = {
      {"accepted", {"g", "T", now + 1}, [](SessionTables&) {}, std::nullopt},
      {"another task, expired as well",
       {"g", "U", now},
       [](SessionTables&) {},
       "本次操作授权已失效"},
      {"empty id", {"", "T", now + 1}, [](SessionTables&) {}, "本次操作授权已失效"},
      {"id of 129 bytes",
       {std::string(129, 'g'), "T", now + 1},
       [](SessionTables&) {},
       "本次操作授权已失效"},
      {"id of 128 bytes",
       {std::string(128, 'g'), "T", now + 1},
       [](SessionTables&) {},
       std::nullopt},
      {"task stopped, grant used as well",
       {"g", "T", now + 1},
       [](SessionTables& t) {
         t.stopped_tasks.insert("T");
         t.used_grants.insert("g");
       },
       task_stopped},
      {"used and expired",
       {"g", "T", now},
       [](SessionTables& t) { t.used_grants.insert("g"); },
       "本次操作授权已使用"},
      {"expires now", {"g", "T", now}, [](SessionTables&) {}, grant_expired},
      {"expired long ago", {"g", "T", 0}, [](SessionTables&) {}, grant_expired},
      {"a minute from now", {"g", "T", now + 60'000}, [](SessionTables&) {}, std::nullopt},
      {"longer than a minute",
       {"g", "T", now + 60'001},
       [](SessionTables&) {},
       "本次操作授权超出有效期上限"},
      {"budget spent, too long as well",
       {"g", "T", now + 60'001},
       [](SessionTables& t) {
         for (int i = 0; i < 4096; ++i) t.used_grants.insert("u" + std::to_string(i));
       },
       "本次操作授权超出有效期上限"},
      {"budget spent",
       {"g", "T", now + 1},
       [](SessionTables& t) {
         for (int i = 0; i < 4096; ++i) t.used_grants.insert("u" + std::to_string(i));
       },
       "本次连接已达到操作上限，请重新启用"},
      {"one left in the budget",
       {"g", "T", now + 1},
       [](SessionTables& t) {
         for (int i = 0; i < 4095; ++i) t.used_grants.insert("u" + std::to_string(i));
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto tables = session_tables_default();
    c.before(tables);
    const auto used_before = tables.used_grants;
    const auto checked = check_budget(tables, c.grant, "T", now);
    if (c.refusal) {
      ASSERT_FALSE(checked.has_value()) << c.what;
      EXPECT_EQ(checked.error().text, *c.refusal) << c.what;
      EXPECT_EQ(tables.used_grants, used_before) << c.what;
    } else {
      ASSERT_TRUE(checked.has_value()) << c.what << ": " << checked.error().text;
      EXPECT_TRUE(tables.used_grants.contains(c.grant.id)) << c.what;
      EXPECT_EQ(tables.used_grants.size(), used_before.size() + 1) << c.what;
    }
  }
}

TEST(CheckBudget, TheBudgetOfOneEnablementIs4096GrantsAndANewEnablementRestoresIt) {
  auto tables = session_tables_default();
  for (int i = 0; i < 4096; ++i)
    ASSERT_TRUE(check_budget(tables, {"g" + std::to_string(i), "T", now + 1}, "T", now));
  const auto refused = check_budget(tables, {"g4096", "T", now + 1}, "T", now);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "本次连接已达到操作上限，请重新启用");
  const auto again = check_budget(tables, {"g0", "T", now + 1}, "T", now);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "本次操作授权已使用");

  tables = session_tables_default();
  EXPECT_TRUE(check_budget(tables, {"g4096", "T", now + 1}, "T", now));
  // Clock arithmetic saturates rather than wrapping past the largest value.
  EXPECT_TRUE(check_budget(tables, {"late", "T", UINT64_MAX}, "T", UINT64_MAX - 1));
}

TEST(ErrorMessage, EveryFailureTextHasItsCodeAndPublicMessage) {
  const struct {
    const char* code;
    const char* message;
    std::vector<const char*> texts;
  } table[] = {
      {"INVALID_ACTION",
       "请求或动作参数无效",
       {"电脑协议无效", "电脑动作无效", "未支持的电脑操作", "按键组合无效", "按键组合重复",
        "缺少输入文本", "输入文本无效或过长", "滚动距离无效", "操作坐标超出当前窗口",
        "操作坐标超出当前显示器"}},
      {"STALE_SNAPSHOT",
       "画面已失效，请重新观察",
       {"请先观察所选应用", "画面已过期或任务不匹配，请重新观察"}},
      {"STALE_ELEMENT",
       "目标控件已变化，请重新观察",
       {"控件不属于当前画面", "控件已变化，请重新观察", "输入控件已变化，请重新观察",
        "操作位置的控件已变化，请重新观察", "鼠标未到达指定位置，请重新观察"}},
      {"WINDOW_OCCLUDED", "目标位置被其他窗口遮挡", {"操作位置被其它窗口遮挡，请重新观察"}},
      {"WINDOW_FOCUS_CHANGED",
       "前台窗口已变化，请重新观察",
       {"前台窗口已变化，请重新观察", "请先把所选应用切到前台，然后重试"}},
      {"WINDOW_CHANGED", "目标窗口或权限已变化", {"应用权限或窗口已变化"}},
      {"WINDOW_UNAVAILABLE", "目标窗口不可用", {"所选应用已关闭或权限不可用"}},
      {"FOCUS_UNAVAILABLE",
       "无法核对输入焦点",
       {"无法核对输入焦点", "当前画面没有可核对的输入焦点，请重新观察"}},
      {"ACCESSIBILITY_READ_FAILED",
       "无法核对目标控件",
       {"无法核对目标控件", "无法读取应用控件", "无法读取所选应用控件", "无法识别当前控件",
        "控件缺少稳定标识", "控件标识无效", "Windows 控件接口不可用"}},
      {"SCREEN_CAPTURE_FAILED",
       "无法读取目标窗口画面",
       {"无法读取窗口图像", "无法准备窗口图像", "图像编码失败", "窗口过大，请缩小窗口后重试",
        "此应用没有提供可用的窗口图像，请切到可见页面后重试"}},
      {"NATIVE_LOG_UNAVAILABLE",
       "本地执行记录不可用",
       {"电脑日志状态异常", "电脑日志尚未就绪", "电脑操作日志无法安全保存，操作已暂停"}},
      {"OUTCOME_UNKNOWN",
       "请重新观察确认结果，不重放动作",
       {"系统未完整接收输入；请重新观察，不要重放该动作", "连接授权已改变；此请求不会重放",
        "此请求已处理，请重新观察当前窗口；动作未重复执行",
        "请求已处理或连接达到上限，请重新观察；不会重复动作"}},
      {"HUMAN_REQUIRED",
       "此按键需要用户操作",
       {"此系统快捷键需要用户操作", "此按键不在已允许的操作范围"}},
      {"HUMAN_REQUIRED", "用户已接管，电脑操作已暂停", {"用户已接管，操作已暂停"}},
      {"PERMISSION_DENIED",
       "目标控件或桌面权限不允许本次操作",
       {"输入焦点不属于授权应用，或是密码控件", "目标不是允许操作的普通控件",
        "桌面已锁定或进入系统权限界面", "Windows 桌面被锁定或权限超出普通用户范围"}},
      {"APP_DENIED", "目标应用未授权", {"此应用尚未在电脑授权"}},
      {"COMPUTER_NOT_BOUND",
       "电脑任务已停止或授权已改变",
       {"此任务的电脑控制已停止", "电脑连接或本地授权已改变，旧动作已撤销"}},
      {"APPROVAL_INVALID",
       "本次操作授权无效或已使用",
       {"电脑操作缺少有效授权", "本次操作授权已失效", "本次操作授权已使用",
        "本次连接已达到操作上限，请重新启用"}},
      {"GRANT_EXPIRED", "操作授权已过期，请重新批准", {"本次操作授权已过期，请重新批准"}},
      {"GRANT_CLOCK_SKEW", "设备时钟差异超出授权范围", {"本次操作授权超出有效期上限"}},
      {"EXECUTION_FAILED",
       "本地电脑操作失败",
       {"电脑状态异常", "电脑控制状态异常", "缺少电脑任务归属", "缺少有效的 appId",
        "Windows 桌面权限不可用", "电脑动作无效。", " 电脑协议无效", "图像编码失败 ", ""}},
  };
  std::size_t mapped = 0;
  for (const auto& row : table) {
    for (const char* text : row.texts) {
      const auto frame = error_message("r1", text);
      EXPECT_EQ(frame, (json{{"v", 1},
                             {"kind", "response"},
                             {"id", "r1"},
                             {"ok", false},
                             {"error", {{"code", row.code}, {"message", row.message}}}}))
          << text;
      EXPECT_EQ(error_code(text), row.code) << text;
      if (std::string_view(row.code) != "EXECUTION_FAILED") ++mapped;
    }
  }
  EXPECT_EQ(mapped, 59u);
}

TEST(ErrorMessage, TheExecutionBlockSaysHowFarTheRequestGot) {
  const struct {
    const char* what;
    const char* text;
    ExecutionInfo info;
    const char* code;
    const char* message;
    json execution;
  } cases[] = {
      {"before input",
       "图像编码失败",
       {1500us, ExecutionPhase::preflight, 30'000},
       "SCREEN_CAPTURE_FAILED",
       "无法读取目标窗口画面",
       {{"phase", "preflight"},
        {"causeCode", "SCREEN_CAPTURE_FAILED"},
        {"actionDispatched", false},
        {"elapsedMs", 1},
        {"budgetMs", 30'000}}},
      {"while observing",
       "电脑状态异常",
       {0ns, ExecutionPhase::observe, 0},
       "EXECUTION_FAILED",
       "本地电脑操作失败",
       {{"phase", "observe"},
        {"causeCode", "EXECUTION_FAILED"},
        {"actionDispatched", false},
        {"elapsedMs", 0},
        {"budgetMs", 0}}},
      {"after the input",
       "图像编码失败",
       {2h, ExecutionPhase::post_observe, 0},
       "OUTCOME_UNKNOWN",
       "操作已开始，请确认结果，勿重放",
       {{"phase", "post_observe"},
        {"causeCode", "SCREEN_CAPTURE_FAILED"},
        {"actionDispatched", true},
        {"elapsedMs", 3'600'000},
        {"budgetMs", 0}}},
      {"during the input",
       "用户已接管，操作已暂停",
       {999'999ns, ExecutionPhase::dispatch, 90'000},
       "OUTCOME_UNKNOWN",
       "操作已开始，请确认结果，勿重放",
       {{"phase", "dispatch"},
        {"causeCode", "HUMAN_REQUIRED"},
        {"actionDispatched", true},
        {"elapsedMs", 0},
        {"budgetMs", 60'000}}},
  };
  for (const auto& c : cases) {
    const auto frame = error_message("r2", c.text, c.info);
    EXPECT_EQ(frame["error"],
              (json{{"code", c.code}, {"message", c.message}, {"execution", c.execution}}))
        << c.what;
  }
  // Written compactly with its members in ascending byte order, as every frame.
  EXPECT_EQ(error_message("r3", "图像编码失败", ExecutionInfo{5ms, ExecutionPhase::post_observe, 7})
                .dump(),
            R"({"error":{"code":"OUTCOME_UNKNOWN","execution":{"actionDispatched":true,)"
            R"("budgetMs":7,"causeCode":"SCREEN_CAPTURE_FAILED","elapsedMs":5,)"
            R"("phase":"post_observe"},"message":"操作已开始，请确认结果，勿重放"},)"
            R"("id":"r3","kind":"response","ok":false,"v":1})");
}

TEST(RememberResponse, KeepsTheFirstAnswerPerIdAndTheLatest256Ids) {
  auto tables = session_tables_default();
  remember_response(tables, "r0", json{{"n", 0}});
  remember_response(tables, "r0", json{{"n", 99}});
  EXPECT_EQ(tables.cached_responses.at("r0"), (json{{"n", 0}}));
  EXPECT_EQ(tables.response_order, std::deque<std::string>{"r0"});

  for (int i = 1; i < 256; ++i) remember_response(tables, "r" + std::to_string(i), json{{"n", i}});
  EXPECT_EQ(tables.cached_responses.size(), 256u);
  EXPECT_TRUE(tables.cached_responses.contains("r0"));
  remember_response(tables, "r256", json{{"n", 256}});
  EXPECT_FALSE(tables.cached_responses.contains("r0"));
  EXPECT_EQ(tables.cached_responses.size(), 256u);
  EXPECT_EQ(tables.response_order.size(), 256u);
  EXPECT_EQ(tables.response_order.front(), "r1");
  EXPECT_EQ(tables.response_order.back(), "r256");
}

}  // namespace
}  // namespace corvane::computer::policy
