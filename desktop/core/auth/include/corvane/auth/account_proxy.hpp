#pragma once
// The account request proxy: one request of the page, checked against the
// allow-list and limits, then sent as one HTTPS exchange to the token, model
// hub or model service with the credentials the page gave for it. No retry,
// no redirect followed, nothing cached; no client, connection or credential
// outlives the call, and the token is never written anywhere.
//
// Threads: `send_account_request` blocks for the whole exchange; run it on a
// task of its own. Every failure is one of the page's sentences.

#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"

namespace corvane::auth::account_request {

inline constexpr const char* caller_refused = "账号接口请求来源无效";
inline constexpr const char* cancelled = "账号请求已取消";
inline constexpr const char* request_failed = "账号接口请求失败或超时，请重试";

// The page's `options`; the bridge has checked the members' types.
struct AccountRequest {
  std::string service;  // "token", "hub" or "model"
  std::string path;     // appended to the service's base URL
  std::string method;
  std::string token;
  std::string user_id;
  nlohmann::json data;  // null when the page sent none

  static AccountRequest from_options(const nlohmann::json& options);
};

struct AccountResponse {
  std::uint16_t status = 0;
  nlohmann::json body;
  std::optional<std::string> retry_after;

  // {status, body, retryAfter}, the last only when kept.
  nlohmann::ordered_json to_json() const;
};

// Where the services are (settings of the program) and how to reach them.
struct AccountServices {
  std::string token_service_url;  // an https origin, no path
  std::string model_hub_url;      // ends in "/prod-api"
  std::string model_key_prefix;
  http::NetworkSeam network;
};

// `abandon`, once true, ends the exchange at whatever stage it has reached.
Result<AccountResponse> send_account_request(const AccountRequest& request,
                                             const AccountServices& services,
                                             const std::atomic<bool>* abandon = nullptr);

}  // namespace corvane::auth::account_request
