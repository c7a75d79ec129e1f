#include "corvane/printer_lan/http_action.hpp"

#include <string>

#include "corvane/base64.hpp"
#include "corvane/printer_lan/bounded_body.hpp"
#include "corvane/printer_lan/validation.hpp"

namespace corvane::printer_lan {
namespace {

const nlohmann::json* member(const nlohmann::json& request, const char* key) {
  const auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

}  // namespace

Result<nlohmann::ordered_json> http_action(PrinterSession& session, const nlohmann::json& request,
                                           const BridgeSettings& settings) {
  auto url = build_request_url(session.address(), session.protocol(), request);
  if (!url) return std::unexpected(url.error());
  const auto method = parse_method(request);
  if (!method) return std::unexpected(method.error());
  const auto body = decode_body(member(request, "bodyBase64"), http_body_limit);
  if (!body) return std::unexpected(body.error());
  const bool cc2 = session.protocol() == PrinterProtocol::elegoo_cc2;
  if (auto allowed = check_readonly_request(cc2, request, body->size()); !allowed)
    return std::unexpected(allowed.error());
  if (*method == HttpMethod::get && !body->empty()) return fail(get_with_body);
  auto client =
      http_client(settings.exchange_limit, settings.printer_network, settings.connect_limit);
  if (!client) return std::unexpected(client.error());
  const auto headers = parse_headers(member(request, "headers"));
  if (!headers) return std::unexpected(headers.error());

  http::Request outgoing{std::string(method_name(*method)), url->href(),
                         http::Headers(headers->begin(), headers->end()),
                         std::string(body->begin(), body->end())};
  BoundedBody body_read(http_response_limit);
  auto answer = session_guarded<http::Response>(
      session, [&](const CancelWatcher& closed) -> StepResult<http::Response> {
        auto response = (*client)->send(outgoing, body_read.sink(), &closed.flag());
        if (body_read.over_limit()) return std::unexpected(StepFailure{response_too_long, true});
        if (!response) return std::unexpected(StepFailure{std::move(response.error().text)});
        return std::move(*response);
      });
  if (!answer) return std::unexpected(answer.error());
  const std::string& collected = body_read.bytes();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(collected.data()),
                                            collected.size());
  return nlohmann::ordered_json{{"status", answer->status}, {"bodyBase64", base64::encode(bytes)}};
}

}  // namespace corvane::printer_lan
