#include "corvane/printer_lan/http_action.hpp"

#include <charconv>
#include <optional>
#include <string>

#include "corvane/base64.hpp"
#include "corvane/printer_lan/validation.hpp"

namespace corvane::printer_lan {
namespace {

const nlohmann::json* member(const nlohmann::json& request, const char* key) {
  const auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

// A declared length above the limit; an unreadable one is the client's business.
bool declares_too_much(const http::Response& head) {
  const auto length = head.header("content-length");
  if (!length) return false;
  std::uint64_t declared = 0;
  const auto [end, error] =
      std::from_chars(length->data(), length->data() + length->size(), declared);
  return error == std::errc() && declared > http_response_limit;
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
  std::string collected;
  std::optional<std::string> refusal;
  http::Sink sink;
  sink.head = [&](const http::Response& head) {
    if (!declares_too_much(head)) return true;
    refusal = response_too_long;
    return false;
  };
  sink.data = [&](std::span<const char> piece) {
    // Never read past the limit.
    if (piece.size() > http_response_limit - collected.size()) {
      refusal = response_too_long;
      return false;
    }
    collected.append(piece.data(), piece.size());
    return true;
  };
  auto answer = session_guarded<http::Response>(
      session, [&](const CancelWatcher& closed) -> StepResult<http::Response> {
        auto response = (*client)->send(outgoing, &sink, &closed.flag());
        if (refusal) return std::unexpected(StepFailure{*refusal, true});
        if (!response) return std::unexpected(StepFailure{std::move(response.error().text)});
        return std::move(*response);
      });
  if (!answer) return std::unexpected(answer.error());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(collected.data()),
                                            collected.size());
  return nlohmann::ordered_json{{"status", answer->status}, {"bodyBase64", base64::encode(bytes)}};
}

}  // namespace corvane::printer_lan
