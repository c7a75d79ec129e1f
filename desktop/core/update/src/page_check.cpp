#include "corvane/update/page_check.hpp"

#include "corvane/platform/origin.hpp"
#include "corvane/url.hpp"

namespace corvane::update {

Result<void> page_scheme_allowed(const platform::WebView& window) {
  const auto address = window.current_url();
  if (!address) return corvane::fail(page_unknown);
  const auto url = parse_url(*address);
  // This platform serves the embedded front end at the local origin only.
  if (window.label() != "main" || !url || !url->username.empty() || url->password || url->port ||
      url->scheme != platform::local_scheme || url->host != platform::local_host)
    return corvane::fail(page_not_allowed);
  return {};
}

}  // namespace corvane::update
