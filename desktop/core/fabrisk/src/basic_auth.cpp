#include "corvane/fabrisk/basic_auth.hpp"

#include "corvane/fabrisk/session.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/url.hpp"

namespace corvane::fabrisk {
namespace {

using platform::WebViewHandlers;

constexpr std::string_view workbench_prefix = "Basic realm=\"fabrisk-";

}  // namespace

std::optional<std::string> credentials_for(Guarded<std::optional<RunningService>>& service,
                                           Guarded<Session>& session,
                                           const std::optional<std::string>& page_url,
                                           std::string_view request_url,
                                           std::string_view challenge) {
  if (!page_url || !platform::is_own_front_end(*page_url)) return std::nullopt;
  const auto request = parse_url(request_url);
  if (!request || request->scheme != "http" || request->host != "127.0.0.1") return std::nullopt;
  return service
      .try_with([&](std::optional<RunningService>& recorded) -> std::optional<std::string> {
        if (!recorded || !is_current_generation(session, recorded->generation)) return std::nullopt;
        if (const auto ended = recorded->child->has_ended(); !ended || *ended) return std::nullopt;
        if (!request->port) return std::nullopt;
        const auto grant = recorded->ports.find(*request->port);
        if (grant == recorded->ports.end()) return std::nullopt;
        if (challenge != "Basic realm=\"" + grant->second.realm + "\"") return std::nullopt;
        return grant->second.password;
      })
      .value_or(std::nullopt);
}

WebViewHandlers::AuthAnswer answer_basic_auth(const Runtime& runtime,
                                              const WebViewHandlers::AuthRequest& request) {
  if (!request.challenge.starts_with(workbench_prefix)) return WebViewHandlers::DefaultAuth{};
  auto password = credentials_for(*runtime.service, *runtime.session, request.document_url,
                                  request.request_url, request.challenge);
  if (!password) return WebViewHandlers::CancelAuth{};
  return WebViewHandlers::Credentials{std::string(workbench_user), std::move(*password)};
}

void register_workbench_auth_hook(platform::WebView& main, const Runtime& runtime) {
  auto handlers = main.handlers();
  handlers.basic_auth = [runtime](const WebViewHandlers::AuthRequest& request) {
    return answer_basic_auth(runtime, request);
  };
  main.set_handlers(std::move(handlers));
  runtime.auth_ready->store(true);
}

}  // namespace corvane::fabrisk
