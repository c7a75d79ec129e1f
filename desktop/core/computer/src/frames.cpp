#include "corvane/computer/frames.hpp"

#include <span>

#include "corvane/json_member.hpp"
#include "corvane/json_text.hpp"

namespace corvane::computer::transport {

using nlohmann::json;

Result<json> parse_frame(const ws::Message& message) {
  if (message.kind != ws::Kind::text) return fail(frame_not_text);
  auto value = json_without_repeats(message.data, [](std::span<const JsonStep>) { return true; });
  if (!value) return fail(frame_not_json);
  return std::move(*value);
}

bool is_version_one(const json& frame) {
  if (!frame.is_object()) return false;
  const auto v = frame.find("v");
  if (v == frame.end()) return false;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>() == 1;
  return v->is_number_integer() && v->get<std::int64_t>() == 1;
}

std::string text_member(const json& frame, std::string_view name) {
  return string_member(frame, name).value_or(std::string());
}

bool identity_matches(std::string_view computer_id, std::string_view account_id,
                      std::string_view device_id, std::string_view expected_computer_id,
                      std::string_view expected_account_id, std::string_view expected_device_id) {
  return !computer_id.empty() && !account_id.empty() && !device_id.empty() &&
         computer_id == expected_computer_id && account_id == expected_account_id &&
         device_id == expected_device_id;
}

Result<void> judge_hello_ack(const ws::Message& message, const Identity& expected) {
  auto frame = parse_frame(message);
  if (!frame) return std::unexpected(frame.error());
  if (!is_version_one(*frame) || text_member(*frame, "kind") != "hello_ack" ||
      !identity_matches(text_member(*frame, "computerId"), text_member(*frame, "accountId"),
                        text_member(*frame, "deviceId"), expected.computer_id,
                        expected.account_id, expected.device_id))
    return fail(hello_refused);
  return {};
}

std::string close_reason_text(const std::optional<ws::CloseFrame>& close) {
  if (!close) return "盒子关闭了电脑连接，请稍后重试";
  std::string_view meaning = "盒子拒绝了此次连接";
  if (close->reason == "hello timeout") meaning = "连接确认超时";
  else if (close->reason == "invalid hello") meaning = "盒子不接受此次连接请求";
  else if (close->reason == "request denied") meaning = "连接凭证已失效或登录账号已变化";
  else if (close->reason == "device identity unavailable") meaning = "盒子暂时无法确认设备身份";
  std::string text = std::string(meaning) + "，请稍后重试（关闭码 " + std::to_string(close->code);
  if (!close->reason.empty()) text += "：" + close->reason;
  return text + "）";
}

json hello_frame(const std::vector<std::string>& allowed_apps, std::string_view computer_id,
                 std::string_view connect_token) {
  return json{{"allowedApps", allowed_apps}, {"computerId", computer_id},
              {"connectToken", connect_token}, {"enabled", true},
              {"kind", "hello"},           {"platform", "windows"},
              {"v", 1}};
}

json stop_response(const json& request) {
  const auto id = request.find("id");
  return json{{"id", id != request.end() ? *id : json(nullptr)},
              {"kind", "response"},
              {"ok", true},
              {"result", {{"stopped", true}}},
              {"v", 1}};
}

Result<Served> classify_served(const ws::Message& message) {
  if (message.kind == ws::Kind::ping || message.kind == ws::Kind::pong) return Served{};
  if (message.kind == ws::Kind::close) return Served{.kind = Served::Kind::closed};
  auto frame = parse_frame(message);
  if (!frame) return std::unexpected(frame.error());
  if (!is_version_one(*frame)) return fail(frame_bad_version);
  const auto kind = text_member(*frame, "kind");
  if (kind == "log_ack") return Served{Served::Kind::log_ack, std::move(*frame)};
  if (kind == "request") return Served{Served::Kind::request, std::move(*frame)};
  return fail(frame_bad_kind);
}

}  // namespace corvane::computer::transport
