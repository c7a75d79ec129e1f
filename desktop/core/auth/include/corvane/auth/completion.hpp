#pragma once
// Completing a sign-in from the redirect to the program's scheme: the
// redirect is checked against the pending sign-in (which it uses up
// whatever it says), the code is exchanged at the sign-in service, the
// device logs in at the token service, the profile is fetched (best
// effort), print preparation and the printer LAN bridge are told about the
// account and the page gets its record, or one rejection.
//
// Threads: `handle_sign_in_callback` runs on the UI thread or in a task and
// never waits; `complete_sign_in` is a task and makes its requests one
// after another, holding no lock while it waits.

#include <nlohmann/json.hpp>
#include <string>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"
#include "corvane/http_client.hpp"

namespace corvane::auth {

inline constexpr const char* redirect_state_mismatch = "登录校验失败，请重新登录";
inline constexpr const char* redirect_without_code = "登录响应缺少授权码，请重新登录";
inline constexpr const char* sign_in_service_unreachable = "无法连接登录服务，请检查网络后重试：";
inline constexpr const char* token_service_unreachable = "无法连接平台服务，请检查网络后重试：";
inline constexpr const char* no_oauth_token = "未获取到登录凭证，请重新登录";
inline constexpr const char* no_device_token = "登录响应缺少凭证";
inline constexpr const char* record_not_written = "登录凭证处理失败，请重新登录";
inline constexpr const char* answer_not_json = "响应不是合法 JSON：";

// A redirect (or any address) of the program's scheme: ends the pending
// attempt, closes the sign-in window, brings the main window forward and,
// when an attempt was pending, rejects it or starts its completion.
// Addresses of other schemes are ignored.
void handle_sign_in_callback(host::Host& app, const std::string& url);

// Exchanges `code`, logs the device in and delivers the record. Blocks.
void complete_sign_in(host::Host& app, const std::string& code, const std::string& verifier);

// An answer's JSON, or the page's message: the service's own `message` or
// "HTTP <status>: <body>" for a status outside 2xx, `answer_not_json` and
// the parser's text for a body that is not JSON.
Result<nlohmann::json> read_json_response(const http::Response& response);

// The profile's `username` when it is a string, else empty.
std::string profile_username(const nlohmann::json& data);

}  // namespace corvane::auth
