#include "corvane/auth/account_allow_list.hpp"

#include <algorithm>

namespace corvane::auth::account_request {
namespace {

// A positive decimal number: ASCII digits, the first not "0".
bool positive_number(std::string_view text) {
  return !text.empty() && text.front() != '0' &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// `text` is `head`, then a positive number, then `tail`.
bool numbered(std::string_view text, std::string_view head, std::string_view tail) {
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
    return false;
  return positive_number(text.substr(head.size(), text.size() - head.size() - tail.size()));
}

struct AllowedRoute {
  std::string_view service;
  std::string_view method;
  std::string_view path;
  bool before_query;
};

constexpr AllowedRoute allowed_routes[] = {
    {"token", "GET", "/api/pricing", false},
    {"token", "GET", "/api/user/self", false},
    {"token", "POST", "/api/user/topup", false},
    {"token", "GET", "/api/user/credits/daily", true},
    {"token", "GET", "/api/user/credits/summary", true},
    {"token", "GET", "/api/user/credits/transactions", true},
    {"hub", "GET", "/c/user/me", true},
    {"hub", "PATCH", "/c/user/me", true},
    {"hub", "DELETE", "/c/user/me", true},
    {"hub", "GET", "/c/plan/list", true},
    {"hub", "POST", "/c/user/phone/code", true},
    {"hub", "POST", "/c/user/phone/change", true},
    {"model", "POST", "/v1/chat/completions", false},
};

}  // namespace

bool allowed_route(std::string_view service, std::string_view method, std::string_view path) {
  if (service == "token" && method == "GET" && numbered(path, "/api/token/?p=", "&page_size=100"))
    return true;
  if (service == "token" && method == "POST" && numbered(path, "/api/token/", "/key")) return true;
  const std::string_view before_query = path.substr(0, path.find('?'));
  return std::ranges::any_of(allowed_routes, [&](const AllowedRoute& route) {
    return route.service == service && route.method == method &&
           route.path == (route.before_query ? before_query : path);
  });
}

}  // namespace corvane::auth::account_request
