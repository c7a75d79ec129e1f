#include "corvane/update/page_check.hpp"

#include "corvane/platform/origin.hpp"

namespace corvane::update {

Result<void> page_scheme_allowed(const platform::WebView& window) {
  const auto address = window.current_url();
  if (!address) return corvane::fail(page_unknown);
  // This platform serves the embedded front end at the local origin only.
  if (window.label() != "main" || !platform::is_own_front_end(*address))
    return corvane::fail(page_not_allowed);
  return {};
}

}  // namespace corvane::update
