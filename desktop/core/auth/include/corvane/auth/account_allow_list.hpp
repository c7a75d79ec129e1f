#pragma once
// Which account-service operations the page may ask for: a fixed list of
// (service, method, path) rows, compared byte for byte. Pure; any thread.

#include <string_view>

namespace corvane::auth::account_request {

// True when the row for `service` and `method` matches `path`: the whole
// path for exact rows, the part before the first "?" for the others.
bool allowed_route(std::string_view service, std::string_view method, std::string_view path);

}  // namespace corvane::auth::account_request
