/*
 * Decides whether an address has exactly the local scheme and host, with no port, user name or
 * password, and whether the window labelled "main" is showing such an address. An address that
 * cannot be read or parsed counts as foreign.
 */
#include "corvane/platform/origin.hpp"

#include "corvane/last_verdict.hpp"
#include "corvane/url.hpp"

namespace corvane::platform {

bool is_own_front_end(std::string_view address) {
  // Asked of the same page's address at every call it makes.
  thread_local LastVerdict last;
  return last(address, [](std::string_view text) {
    const auto url = parse_url(text);
    return url && url->scheme == local_scheme && url->host == local_host && !url->port &&
           url->username.empty() && !url->password;
  });
}

bool is_main_front_end(const WebView& window) {
  if (window.label() != "main") return false;
  const auto address = window.current_url();
  return address && is_own_front_end(*address);
}

}  // namespace corvane::platform
