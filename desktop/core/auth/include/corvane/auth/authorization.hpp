#pragma once
// The OpenID Connect authorization request of a sign-in: authorization code
// with PKCE (S256), redirected to the program's own URL scheme. Pure
// functions; any thread.

#include <string>

#include "corvane/error.hpp"

namespace corvane::auth {

inline constexpr const char* sign_in_address_invalid = "登录地址不合法：";
inline constexpr const char* sign_in_scope = "openid profile email phone offline_access";

// The program's URL scheme, the one start-up registers for deep links, and
// the address the sign-in service redirects to.
std::string program_scheme();
std::string redirect_uri();

// SHA-256 of the verifier's bytes as base64url without "=" (43 characters).
std::string code_challenge(const std::string& verifier);

struct AuthorizationRequest {
  std::string client_id;
  std::string state;
  std::string challenge;
  std::string prompt;  // "consent", or "login" for a fresh login
};

// `service` followed by "/oidc/auth" with the request's eight query
// parameters; fails with `sign_in_address_invalid` and the parser's text.
Result<std::string> authorization_url(const std::string& service,
                                      const AuthorizationRequest& request);

}  // namespace corvane::auth
