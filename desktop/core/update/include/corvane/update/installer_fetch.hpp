#pragma once
// Small text answers of the update service: the release listing, handed to
// the page unread, and an installer's detached signature. Worker thread of
// the asynchronous runtime (they block on the network).

#include <cstddef>
#include <optional>
#include <string>

#include "corvane/error.hpp"
#include "corvane/host/host.hpp"

namespace corvane::update {

inline constexpr const char* listing_unreachable = "无法连接更新服务，请检查网络后重试：";
inline constexpr const char* listing_status = "更新服务返回 HTTP ";
inline constexpr const char* listing_unreadable = "读取更新内容失败：";
inline constexpr const char* signature_unreachable = "无法取得更新签名";
inline constexpr const char* signature_unreadable = "无法读取更新签名";
inline constexpr const char* signature_too_long = "更新签名无效";

inline constexpr std::size_t fetched_signature_limit = 16384;
// A ceiling of our own where nothing else bounds a body: the listing is held
// in memory whole.
inline constexpr std::size_t listing_limit = 4 * 1024 * 1024;

// Whether an answer's status means its body is the thing asked for.
bool download_status_ok(long status);

// The listing text at `url`, by default "https://" + the first trusted
// host + "/dl/". Fails with the source rules' messages, `listing_unreachable`
// + description, `listing_status` + code or `listing_unreadable` + description
// (also for a listing over `listing_limit` bytes).
Result<std::string> update_listing(host::Host& app, const std::optional<std::string>& url);

// The signature published beside an installer, at `url` + ".sig". Fails with
// `signature_unreachable`, `signature_missing` (a status other than 2xx),
// `signature_unreadable` or `signature_too_long` (over `fetched_signature_limit`).
Result<std::string> fetch_signature(const host::Host& app, const std::string& url);

}  // namespace corvane::update
