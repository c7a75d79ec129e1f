#pragma once
// Where update files may come from: https on port 443, no user or password,
// one of the two trusted hosts exactly (a further subdomain is not trusted),
// on every redirect as well. Pure functions but `update_client`; any thread.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/url.hpp"

namespace corvane::update {

// Build settings: the maker's registered domain and its file service host.
inline constexpr std::array<std::string_view, 2> trusted_update_hosts = {"harrowin.cn",
                                                                         "file.harrowin.cn"};

inline constexpr const char* update_url_invalid = "更新地址不合法：";
inline constexpr const char* update_url_not_https = "更新地址必须是 https";
inline constexpr const char* update_url_credentials = "更新地址包含不允许的认证信息或端口";
inline constexpr const char* update_host_untrusted = "不受信任的更新来源：";
inline constexpr const char* update_redirect_untrusted = "更新重定向地址不受信任";

// Success, or the first rule `address` breaks (the invalid and untrusted
// texts are followed by the address and the host).
Result<void> check_update_url(std::string_view address);

// The redirect rule of update traffic: `hops` requests precede the redirect;
// the fifth redirect and any target that `check_update_url` refuses give
// `update_redirect_untrusted`.
std::optional<std::string> redirect_allowed(const Url& target, int hops);

// A new client for one request sequence: connect 30 s, 60 s for each next
// piece of an answer, no limit on the whole, redirects by
// `redirect_allowed`. `seam` is for tests only.
std::unique_ptr<http::Client> update_client(http::NetworkSeam seam = {});

}  // namespace corvane::update
