#pragma once
// The relay's frames: one JSON object per WebSocket text message, "v" 1 and
// a "kind". What the connection builds (hello, the stop answer), how a
// received message becomes a frame, which hello_ack is accepted, how a
// message after it is sorted, and the texts of the relay's close frames.
// Built frames are `nlohmann::json` objects, so their members go out in
// ascending byte order. Pure functions; any thread.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/websocket.hpp"

namespace corvane::computer::transport {

inline constexpr const char* frame_not_json = "电脑指令格式无效";
inline constexpr const char* frame_not_text = "电脑连接收到无效消息";
inline constexpr const char* frame_bad_version = "电脑协议版本无效";
inline constexpr const char* frame_bad_kind = "电脑协议无效";
inline constexpr const char* hello_refused = "盒子未确认此电脑的授权连接";

// A text message as JSON, a member given twice in any object refused as
// malformed; every other kind of message is not a frame.
Result<nlohmann::json> parse_frame(const ws::Message& message);

// An object whose "v" is the whole number 1 (not 1.0, not "1").
bool is_version_one(const nlohmann::json& frame);

// The member's text; empty when it is missing or no string.
std::string text_member(const nlohmann::json& frame, std::string_view name);

bool identity_matches(std::string_view computer_id, std::string_view account_id,
                      std::string_view device_id, std::string_view expected_computer_id,
                      std::string_view expected_account_id, std::string_view expected_device_id);

struct Identity {
  std::string computer_id;
  std::string account_id;
  std::string device_id;
};

// The first message after the hello: accepted only as a hello_ack for `expected`.
Result<void> judge_hello_ack(const ws::Message& message, const Identity& expected);

// The page's text for the relay's close; nothing for a close without payload.
std::string close_reason_text(const std::optional<ws::CloseFrame>& close);

nlohmann::json hello_frame(const std::vector<std::string>& allowed_apps,
                           std::string_view computer_id, std::string_view connect_token);

// The connection's own answer to "stop": `id` as the request had it, null when absent.
nlohmann::json stop_response(const nlohmann::json& request);

// A message of the established connection, sorted: what to do with it.
struct Served {
  enum class Kind { ignore, closed, log_ack, request } kind = Kind::ignore;
  nlohmann::json frame{};
};
Result<Served> classify_served(const ws::Message& message);

}  // namespace corvane::computer::transport
