#include "corvane/auth/account_proxy.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>

#include "corvane/auth/account_allow_list.hpp"
#include "corvane/json_text.hpp"
#include "corvane/url.hpp"
#include "corvane/utf8.hpp"

namespace corvane::auth::account_request {
namespace {

constexpr const char* account_options_invalid = "账号接口请求参数无效";
constexpr std::size_t account_response_limit = 8'388'608;

struct AccountService {
  const std::string& base_url;
  std::size_t body_limit;
  std::chrono::seconds total_timeout;
  bool bearer;         // "Bearer " before the token
  bool sends_user_id;  // the New-Api-User header
};

std::optional<AccountService> account_service(const std::string& name,
                                              const AccountServices& services) {
  using std::chrono::seconds;
  if (name == "token")
    return AccountService{services.token_service_url, 16'384, seconds(30), false, true};
  if (name == "hub")
    return AccountService{services.model_hub_url, 16'384, seconds(30), false, true};
  if (name == "model")
    return AccountService{services.token_service_url, 262'144, seconds(110), true, false};
  return std::nullopt;
}

bool path_acceptable(std::string_view path) {
  return path.size() <= 4096 && path.find_first_of("#\r\n\\") == std::string_view::npos;
}

// Not empty, at most 8 KiB, no C0 or C1 control character (the text is UTF-8,
// so a C1 character is 0xC2 followed by 0x80 to 0x9F).
bool token_acceptable(std::string_view token) {
  if (token.empty() || token.size() > 8192) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const auto byte = static_cast<unsigned char>(token[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0xC2 && i + 1 < token.size()) {
      const auto next = static_cast<unsigned char>(token[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// ASCII digits only, leading zeros allowed, a non-zero value within 64 bits.
bool user_id_acceptable(std::string_view user_id) {
  if (user_id.empty() || !std::ranges::all_of(user_id, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(user_id.data(), user_id.data() + user_id.size(), value);
  return error == std::errc() && end == user_id.data() + user_id.size() && value != 0;
}

bool model_request_acceptable(const AccountRequest& request, const AccountServices& services) {
  if (!request.token.starts_with(services.model_key_prefix) || !request.data.is_object())
    return false;
  const auto model = request.data.find("model");
  return model != request.data.end() && *model == "deepseek-v4.1-flash";
}

// The token goes only to an https base of the settings, never in the clear
// nor with credentials in the address.
bool base_url_acceptable(const std::string& base_url) {
  const auto url = parse_url(base_url);
  return url && url->scheme == "https" && url->host && !url->host->empty() &&
         url->username.empty() && !url->password && !url->query && !url->fragment;
}

std::optional<std::string> retry_hint(const http::Response& head) {
  auto value = head.header("retry-after");
  if (!value || value->size() > 128) return std::nullopt;
  const bool printable = std::ranges::all_of(*value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  if (!printable) return std::nullopt;
  return value;
}

bool declares_oversized_body(const http::Response& head) {
  const auto length = head.header("content-length");
  if (!length) return false;
  std::uint64_t declared = 0;
  const auto [end, error] =
      std::from_chars(length->data(), length->data() + length->size(), declared);
  if (error == std::errc::result_out_of_range) return true;
  return error == std::errc() && end == length->data() + length->size() &&
         declared > account_response_limit;
}

nlohmann::json body_value(const std::string& bytes) {
  auto parsed = nlohmann::json::parse(bytes, nullptr, false);
  if (parsed.is_discarded()) return utf8::repair(bytes);
  return parsed;
}

}  // namespace

AccountRequest AccountRequest::from_options(const nlohmann::json& options) {
  const auto data = options.find("data");
  return {
      options.at("service").get<std::string>(), options.at("path").get<std::string>(),
      options.at("method").get<std::string>(),  options.at("token").get<std::string>(),
      options.at("userId").get<std::string>(),  data == options.end() ? nlohmann::json() : *data};
}

nlohmann::ordered_json AccountResponse::to_json() const {
  nlohmann::ordered_json out = {{"status", status}, {"body", nlohmann::ordered_json(body)}};
  if (retry_after) out["retryAfter"] = *retry_after;
  return out;
}

Result<AccountResponse> send_account_request(const AccountRequest& request,
                                             const AccountServices& services,
                                             const std::atomic<bool>* abandon) {
  if (!path_acceptable(request.path)) return corvane::fail(account_options_invalid);
  const auto service = account_service(request.service, services);
  if (!service || !allowed_route(request.service, request.method, request.path))
    return corvane::fail(account_options_invalid);
  if (!token_acceptable(request.token) || !user_id_acceptable(request.user_id))
    return corvane::fail(account_options_invalid);
  if (request.service == "model" && !model_request_acceptable(request, services))
    return corvane::fail("模型请求参数无效");

  std::string body = "{}";
  if (!request.data.is_null()) {
    auto text = json_text(request.data);
    if (!text) return corvane::fail(account_options_invalid);
    body = std::move(*text);
  }
  if (body.size() > service->body_limit) return corvane::fail("账号接口请求内容过大");

  if (!base_url_acceptable(service->base_url)) return corvane::fail("无法创建账号接口连接");
  http::Settings settings;
  // One limit for the whole exchange: connecting, sending and reading.
  settings.connect_timeout = service->total_timeout;
  settings.read_timeout = service->total_timeout;
  settings.total_timeout = service->total_timeout;
  settings.seam = services.network;
  http::Client client(std::move(settings));

  http::Request exchange{request.method, service->base_url + request.path, {}, {}};
  exchange.headers.emplace_back("Authorization",
                                service->bearer ? "Bearer " + request.token : request.token);
  exchange.headers.emplace_back("Accept", "application/json");
  if (service->sends_user_id) exchange.headers.emplace_back("New-Api-User", request.user_id);
  if (request.method != "GET") {
    exchange.headers.emplace_back("Content-Type", "application/json");
    exchange.body = std::move(body);
  }

  AccountResponse response;
  std::string received;
  bool head_seen = false;
  bool oversized = false;
  http::Sink sink;
  sink.head = [&](const http::Response& head) {
    head_seen = true;
    response.status = static_cast<std::uint16_t>(head.status);
    response.retry_after = retry_hint(head);
    oversized = declares_oversized_body(head);
    return !oversized;
  };
  sink.data = [&](std::span<const char> piece) {
    if (piece.size() > account_response_limit - received.size()) {
      oversized = true;
      return false;
    }
    received.append(piece.data(), piece.size());
    return true;
  };
  const auto sent = client.send(exchange, &sink, abandon);
  if (abandon && abandon->load()) return corvane::fail(cancelled);
  if (oversized) return corvane::fail("账号接口响应过大");
  if (!sent) {
    if (head_seen) return corvane::fail("账号接口响应读取失败");
    return corvane::fail(request_failed);
  }
  response.body = body_value(received);
  return response;
}

}  // namespace corvane::auth::account_request
