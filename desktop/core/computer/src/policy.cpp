#include "corvane/computer/policy.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "corvane/computer/lifecycle.hpp"

namespace corvane::computer {

std::string_view phase_name(ExecutionPhase phase) {
  switch (phase) {
    case ExecutionPhase::observe:
      return "observe";
    case ExecutionPhase::preflight:
      return "preflight";
    case ExecutionPhase::dispatch:
      return "dispatch";
    case ExecutionPhase::post_observe:
      return "post_observe";
  }
  return "preflight";
}

}  // namespace corvane::computer

namespace corvane::computer::policy {
namespace {

constexpr const char* grant_spent_before = "本次操作授权已使用";
constexpr const char* grant_not_usable = "本次操作授权已失效";
constexpr const char* grant_too_long = "本次操作授权超出有效期上限";
constexpr const char* budget_spent = "本次连接已达到操作上限，请重新启用";
constexpr std::size_t grant_id_limit = 128;

struct Coded {
  std::string_view code;
  std::string_view message;  // the public one
};

constexpr Coded invalid_action{"INVALID_ACTION", "请求或动作参数无效"};
constexpr Coded stale_snapshot{"STALE_SNAPSHOT", "画面已失效，请重新观察"};
constexpr Coded stale_element{"STALE_ELEMENT", "目标控件已变化，请重新观察"};
constexpr Coded window_occluded{"WINDOW_OCCLUDED", "目标位置被其他窗口遮挡"};
constexpr Coded focus_changed{"WINDOW_FOCUS_CHANGED", "前台窗口已变化，请重新观察"};
constexpr Coded window_changed{"WINDOW_CHANGED", "目标窗口或权限已变化"};
constexpr Coded window_unavailable{"WINDOW_UNAVAILABLE", "目标窗口不可用"};
constexpr Coded focus_unavailable{"FOCUS_UNAVAILABLE", "无法核对输入焦点"};
constexpr Coded accessibility_failed{"ACCESSIBILITY_READ_FAILED", "无法核对目标控件"};
constexpr Coded capture_failed{"SCREEN_CAPTURE_FAILED", "无法读取目标窗口画面"};
constexpr Coded log_unavailable{"NATIVE_LOG_UNAVAILABLE", "本地执行记录不可用"};
constexpr Coded outcome_unknown{"OUTCOME_UNKNOWN", "请重新观察确认结果，不重放动作"};
constexpr Coded key_needs_person{"HUMAN_REQUIRED", "此按键需要用户操作"};
constexpr Coded person_took_over{"HUMAN_REQUIRED", "用户已接管，电脑操作已暂停"};
constexpr Coded permission_denied{"PERMISSION_DENIED", "目标控件或桌面权限不允许本次操作"};
constexpr Coded app_denied{"APP_DENIED", "目标应用未授权"};
constexpr Coded not_bound{"COMPUTER_NOT_BOUND", "电脑任务已停止或授权已改变"};
constexpr Coded approval_invalid{"APPROVAL_INVALID", "本次操作授权无效或已使用"};
constexpr Coded grant_expired_code{"GRANT_EXPIRED", "操作授权已过期，请重新批准"};
constexpr Coded clock_skew{"GRANT_CLOCK_SKEW", "设备时钟差异超出授权范围"};
constexpr Coded execution_failed{"EXECUTION_FAILED", "本地电脑操作失败"};

struct Mapping {
  std::string_view text;
  const Coded& coded;
};

// Every failure text of computer control that has a code of its own.
constexpr std::array<Mapping, 59> mappings{{
    {"电脑协议无效", invalid_action},
    {"电脑动作无效", invalid_action},
    {"未支持的电脑操作", invalid_action},
    {"按键组合无效", invalid_action},
    {"按键组合重复", invalid_action},
    {"缺少输入文本", invalid_action},
    {"输入文本无效或过长", invalid_action},
    {"滚动距离无效", invalid_action},
    {"操作坐标超出当前窗口", invalid_action},
    {"操作坐标超出当前显示器", invalid_action},
    {"请先观察所选应用", stale_snapshot},
    {"画面已过期或任务不匹配，请重新观察", stale_snapshot},
    {"控件不属于当前画面", stale_element},
    {"控件已变化，请重新观察", stale_element},
    {"输入控件已变化，请重新观察", stale_element},
    {"操作位置的控件已变化，请重新观察", stale_element},
    {"鼠标未到达指定位置，请重新观察", stale_element},
    {"操作位置被其它窗口遮挡，请重新观察", window_occluded},
    {"前台窗口已变化，请重新观察", focus_changed},
    {"请先把所选应用切到前台，然后重试", focus_changed},
    {"应用权限或窗口已变化", window_changed},
    {"所选应用已关闭或权限不可用", window_unavailable},
    {"无法核对输入焦点", focus_unavailable},
    {"当前画面没有可核对的输入焦点，请重新观察", focus_unavailable},
    {"无法核对目标控件", accessibility_failed},
    {"无法读取应用控件", accessibility_failed},
    {"无法读取所选应用控件", accessibility_failed},
    {"无法识别当前控件", accessibility_failed},
    {"控件缺少稳定标识", accessibility_failed},
    {"控件标识无效", accessibility_failed},
    {"Windows 控件接口不可用", accessibility_failed},
    {"无法读取窗口图像", capture_failed},
    {"无法准备窗口图像", capture_failed},
    {"图像编码失败", capture_failed},
    {"窗口过大，请缩小窗口后重试", capture_failed},
    {"此应用没有提供可用的窗口图像，请切到可见页面后重试", capture_failed},
    {"电脑日志状态异常", log_unavailable},
    {"电脑日志尚未就绪", log_unavailable},
    {"电脑操作日志无法安全保存，操作已暂停", log_unavailable},
    {"系统未完整接收输入；请重新观察，不要重放该动作", outcome_unknown},
    {"连接授权已改变；此请求不会重放", outcome_unknown},
    {"此请求已处理，请重新观察当前窗口；动作未重复执行", outcome_unknown},
    {"请求已处理或连接达到上限，请重新观察；不会重复动作", outcome_unknown},
    {"此系统快捷键需要用户操作", key_needs_person},
    {"此按键不在已允许的操作范围", key_needs_person},
    {"用户已接管，操作已暂停", person_took_over},
    {"输入焦点不属于授权应用，或是密码控件", permission_denied},
    {"目标不是允许操作的普通控件", permission_denied},
    {"桌面已锁定或进入系统权限界面", permission_denied},
    {"Windows 桌面被锁定或权限超出普通用户范围", permission_denied},
    {"此应用尚未在电脑授权", app_denied},
    {"此任务的电脑控制已停止", not_bound},
    {"电脑连接或本地授权已改变，旧动作已撤销", not_bound},
    {"电脑操作缺少有效授权", approval_invalid},
    {"本次操作授权已失效", approval_invalid},
    {"本次操作授权已使用", approval_invalid},
    {"本次连接已达到操作上限，请重新启用", approval_invalid},
    {"本次操作授权已过期，请重新批准", grant_expired_code},
    {"本次操作授权超出有效期上限", clock_skew},
}};

const Coded& coded(std::string_view text) {
  const auto found =
      std::ranges::find_if(mappings, [&](const Mapping& m) { return m.text == text; });
  return found == mappings.end() ? execution_failed : found->coded;
}

}  // namespace

Result<void> check_grant_expiry(std::uint64_t expires_at, std::uint64_t now) {
  if (now < expires_at) return {};
  return corvane::fail(grant_expired);
}

Result<void> check_budget(SessionTables& tables, const Grant& grant, std::string_view task_id,
                          std::uint64_t now) {
  if (grant.task_id != task_id) return corvane::fail(grant_not_usable);
  if (grant.id.empty() || grant.id.size() > grant_id_limit) return corvane::fail(grant_not_usable);
  if (tables.stopped_tasks.contains(std::string(task_id))) return corvane::fail(task_stopped);
  if (tables.used_grants.contains(grant.id)) return corvane::fail(grant_spent_before);
  if (auto valid = check_grant_expiry(grant.expires_at, now); !valid) return valid;
  const std::uint64_t latest =
      now > std::numeric_limits<std::uint64_t>::max() - grant_max_validity_ms
          ? std::numeric_limits<std::uint64_t>::max()
          : now + grant_max_validity_ms;
  if (grant.expires_at > latest) return corvane::fail(grant_too_long);
  if (tables.used_grants.size() >= grant_budget) return corvane::fail(budget_spent);
  tables.used_grants.insert(grant.id);
  return {};
}

std::string_view error_code(std::string_view text) {
  return coded(text).code;
}

nlohmann::json error_message(std::string_view request_id, std::string_view text,
                             std::optional<ExecutionInfo> info) {
  const Coded& found = coded(text);
  nlohmann::json error{{"code", found.code}, {"message", found.message}};
  if (info) {
    const bool dispatched =
        info->phase == ExecutionPhase::dispatch || info->phase == ExecutionPhase::post_observe;
    if (dispatched) {
      error["code"] = outcome_unknown.code;
      error["message"] = "操作已开始，请确认结果，勿重放";
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(info->elapsed);
    error["execution"] = {
        {"phase", phase_name(info->phase)},
        {"causeCode", found.code},
        {"actionDispatched", dispatched},
        {"elapsedMs",
         std::clamp<std::int64_t>(elapsed.count(), 0, std::int64_t{elapsed_report_limit_ms})},
        {"budgetMs", std::min(info->budget_ms, grant_max_validity_ms)},
    };
  }
  return {{"v", 1},
          {"kind", "response"},
          {"id", request_id},
          {"ok", false},
          {"error", std::move(error)}};
}

void remember_response(SessionTables& tables, const std::string& request_id,
                       nlohmann::json response) {
  if (!tables.cached_responses.emplace(request_id, std::move(response)).second) return;
  tables.response_order.push_back(request_id);
  while (tables.response_order.size() > cached_response_limit) {
    tables.cached_responses.erase(tables.response_order.front());
    tables.response_order.pop_front();
  }
}

}  // namespace corvane::computer::policy
