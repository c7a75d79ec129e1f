#include "corvane/update/sources.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane::update {

Result<void> check_update_url(std::string_view address) {
  const auto url = parse_url(address);
  if (!url) return corvane::fail(update_url_invalid + std::string(address));
  if (url->scheme != "https") return corvane::fail(update_url_not_https);
  // The parser drops an explicit 443, so any port left is another one.
  if (!url->username.empty() || url->password || url->port)
    return corvane::fail(update_url_credentials);
  const std::string host = url->host.value_or("");
  if (std::ranges::find(trusted_update_hosts, host) == trusted_update_hosts.end())
    return corvane::fail(update_host_untrusted + host);
  return {};
}

std::optional<std::string> redirect_allowed(const Url& target, int hops) {
  if (hops > 4 || !check_update_url(target.href())) return update_redirect_untrusted;
  return std::nullopt;
}

std::unique_ptr<http::Client> update_client(http::NetworkSeam seam) {
  http::Settings settings;
  settings.connect_timeout = std::chrono::seconds(30);
  settings.read_timeout = std::chrono::seconds(60);
  settings.total_timeout.reset();
  settings.redirect = redirect_allowed;
  settings.seam = std::move(seam);
  return std::make_unique<http::Client>(std::move(settings));
}

}  // namespace corvane::update
