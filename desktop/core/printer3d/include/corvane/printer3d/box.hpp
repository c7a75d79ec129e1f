#pragma once
// The print box, reached through the relay: which addresses count as the
// box's, the HTTP client for it, the bounded JSON request that carries the
// account binding, and the owner check of its answers. Blocking calls, any
// thread but the UI thread; a client serves one thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/printer3d/request.hpp"
#include "corvane/url.hpp"

namespace corvane::printer3d {

inline constexpr const char* box_url_unreadable = "模型下载地址无效";
inline constexpr const char* box_url_foreign = "只允许下载当前盒子的 3D 打印产物";
inline constexpr const char* box_unreachable = "无法连接盒子，请检查当前设备和连接";
inline constexpr const char* box_answer_unreadable = "读取盒子状态失败";
inline constexpr const char* box_answer_too_large = "盒子状态响应过大";
inline constexpr const char* box_answer_invalid = "盒子状态格式无效";
inline constexpr const char* box_answer_foreign = "返回结果不属于当前账号与盒子，已停止读取";

// "盒子校验失败（HTTP <status>），请重新连接"
std::string box_refused(long status);

// The relay's fixed port for boxes; it must be written out.
inline constexpr std::uint16_t box_port = 16667;
// The largest JSON answer of a box; one of exactly this size is read.
inline constexpr std::size_t box_answer_limit = 4 * 1024 * 1024;

// Where the box is reached: the relay's host, and how connections are made
// (tests route them to loopback peers).
struct BoxAccess {
  std::string relay_host;
  http::NetworkSeam network{};
  std::chrono::milliseconds connect_timeout{20'000};
  std::chrono::milliseconds total_timeout{600'000};
};

// "https://<relay host>:16667/p/<box>/api/printer3d/..." with no user
// information and no fragment; a query is allowed. Fails with
// `box_url_unreadable` for a text that is no address, `box_url_foreign` for
// anything else that differs.
Result<Url> check_box_url(std::string_view text, std::string_view relay_host);

// The path's segments split at "/" (the first, before the leading "/", empty).
std::vector<std::string_view> path_segments(std::string_view path);

// A client that never follows a redirect (a 3xx answer is returned as it
// is), connects within the connect time-out and ends every request, body
// included, within the total time-out.
std::shared_ptr<http::Client> box_client(const BoxAccess& access);

// One GET with "X-Expected-Account-UUID: <account>", its answer one JSON value
// of at most `box_answer_limit` bytes (judged before parsing). Fails with
// `box_unreachable`, `box_refused(status)` for a status outside 200 to 299,
// `box_answer_unreadable`, `box_answer_too_large` or `box_answer_invalid`.
Result<nlohmann::json> download_from_box(http::Client& client, const std::string& url,
                                         const std::string& account);

// The value is an object whose `ownerUuid` and `deviceId` are, byte for
// byte, the scope's account and device; `box_answer_foreign` otherwise.
Result<void> check_owner(const nlohmann::json& value, const Scope& scope);

}  // namespace corvane::printer3d
