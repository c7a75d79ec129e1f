#include "corvane/printer3d/guard.hpp"

#include <algorithm>

#include "corvane/platform/origin.hpp"

namespace corvane::printer3d {
namespace {

constexpr std::size_t identifier_limit = 160;

bool identifier(std::string_view text) {
  return !text.empty() && text.size() <= identifier_limit && std::ranges::all_of(text, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

Caller Caller::of(const platform::WebView& window) {
  return {window.label(), window.current_url()};
}

Result<void> require_app_main_page(const Caller& caller) {
  if (!caller.url) return corvane::fail(page_unknown);
  if (caller.label != "main" || !platform::is_own_front_end(*caller.url))
    return corvane::fail(page_refused);
  return {};
}

Result<void> validate_scope(const Scope& scope, bool model) {
  const bool valid = identifier(scope.accountUuid) && identifier(scope.deviceId) &&
                     (!model || (identifier(scope.jobId) && scope.modelVersion >= 1));
  if (!valid) return corvane::fail(scope_invalid);
  return {};
}

Result<void> require_bound_scope(PrinterState& state, const Caller& caller, const Scope& scope,
                                 bool model) {
  if (auto page = require_app_main_page(caller); !page) return page;
  if (auto valid = validate_scope(scope, model); !valid) return valid;
  const auto bound = state.preparation.with([&](const Preparation& preparation) {
    return preparation.binding && preparation.binding->account == scope.accountUuid &&
           preparation.binding->device == scope.deviceId;
  });
  if (!bound) return corvane::fail(state_broken);
  if (!*bound) return corvane::fail(binding_changed);
  return {};
}

std::string job_key(const Scope& scope) {
  return scope.accountUuid + ":" + scope.deviceId + ":" + scope.jobId + ":" +
         std::to_string(scope.modelVersion);
}

LocalJobGuard::LocalJobGuard(std::shared_ptr<PrinterState> state, std::string key)
    : state_(std::move(state)), key_(std::move(key)) {}

LocalJobGuard::~LocalJobGuard() {
  if (state_) state_->jobs.with([&](std::set<std::string>& jobs) { jobs.erase(key_); });
}

Result<LocalJobGuard> begin_local_job(std::shared_ptr<PrinterState> state, std::string key) {
  const auto admitted = state->jobs.with([&](std::set<std::string>& jobs) {
    if (!jobs.empty()) return false;
    jobs.insert(key);
    return true;
  });
  if (!admitted) return corvane::fail(state_broken);
  if (!*admitted) return corvane::fail(job_busy);
  return LocalJobGuard(std::move(state), std::move(key));
}

}  // namespace corvane::printer3d
