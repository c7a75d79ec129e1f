#include "corvane/auth/authorization.hpp"

#include "corvane/base64.hpp"
#include "corvane/form_urlencoded.hpp"
#include "corvane/host/host.hpp"
#include "corvane/sha256.hpp"
#include "corvane/url.hpp"

namespace corvane::auth {

std::string program_scheme() {
  return host::deep_link_scheme;
}

std::string redirect_uri() {
  return program_scheme() + "://callback";
}

std::string code_challenge(const std::string& verifier) {
  return base64::encode_url_unpadded(sha256_digest(verifier));
}

Result<std::string> authorization_url(const std::string& service,
                                      const AuthorizationRequest& request) {
  auto url = parse_url(service + "/oidc/auth");
  if (!url) return corvane::fail(sign_in_address_invalid + url.error().text);
  const auto query = form::serialize({{"client_id", request.client_id},
                                      {"redirect_uri", redirect_uri()},
                                      {"response_type", "code"},
                                      {"scope", sign_in_scope},
                                      {"state", request.state},
                                      {"code_challenge", request.challenge},
                                      {"code_challenge_method", "S256"},
                                      {"prompt", request.prompt}});
  url->query = url->query && !url->query->empty() ? *url->query + "&" + query : query;
  return url->href();
}

}  // namespace corvane::auth
