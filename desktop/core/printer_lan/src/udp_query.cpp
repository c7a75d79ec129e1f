#include "corvane/printer_lan/udp_query.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "corvane/base64.hpp"
#include "corvane/json_member.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/udp_socket.hpp"

namespace corvane::printer_lan {
namespace {

bool ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool separator(char c) {
  return c == ' ' || c == '_' || c == '-';
}

// The model's words; two separators in a row leave an empty one between them.
std::vector<std::string> words_of(std::string_view model) {
  std::vector<std::string> words(1);
  for (const char c : model) {
    if (separator(c))
      words.emplace_back();
    else
      words.back() += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return words;
}

}  // namespace

bool centauri_carbon_2(std::string_view model) {
  if (model.empty() || model.size() > 256 || !ascii_letter_or_digit(model.front()) ||
      !ascii_letter_or_digit(model.back()))
    return false;
  for (const char c : model)
    if (!ascii_letter_or_digit(c) && !separator(c)) return false;
  using Words = std::vector<std::string>;
  static const std::array<Words, 4> accepted{Words{"centauri", "carbon", "2"},
                                             Words{"elegoo", "centauri", "carbon", "2"},
                                             Words{"centauri", "carbon", "2", "combo"},
                                             Words{"elegoo", "centauri", "carbon", "2", "combo"}};
  const Words words = words_of(model);
  for (const auto& form : accepted)
    if (words == form) return true;
  return false;
}

std::optional<std::string> confirmed_serial_in(std::string_view answer) {
  const auto parsed = nlohmann::json::parse(answer, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto id = parsed.find("id");
  const auto result = parsed.find("result");
  if (id == parsed.end() || !id->is_number() || id->get<double>() != 0.0 ||
      result == parsed.end() || !result->is_object())
    return std::nullopt;
  const auto model = string_member(*result, "machine_model");
  auto serial = string_member(*result, "sn");
  if (!model || !serial || !centauri_carbon_2(*model) || !safe_identifier(*serial))
    return std::nullopt;
  return serial;
}

Result<nlohmann::ordered_json> udp_query(PrinterSession& session, const nlohmann::json& request,
                                         const BridgeSettings& settings) {
  if (session.protocol() != PrinterProtocol::elegoo_cc2 || !request.is_object())
    return fail(bad_udp_port);
  const auto port = request.find("port");
  if (port == request.end() || whole_number(*port) != std::optional<std::uint64_t>(udp_query_port))
    return fail(bad_udp_port);
  // From here on the session has no confirmed serial until this query's answer gives one.
  if (!session.confirmed_serial.with([](auto& serial) { serial.reset(); }))
    return fail(printer_unconfirmed);
  const auto given = request.find("dataBase64");
  const auto question = decode_body(given == request.end() ? nullptr : &*given, udp_question_limit);
  if (!question) return std::unexpected(question.error());

  const std::string address = dotted(session.address());
  auto answer = session_guarded<std::string>(
      session, [&](const CancelWatcher& closed) -> StepResult<std::string> {
        if (question->empty()) return std::unexpected(StepFailure{bad_udp_question, true});
        const auto deadline = std::chrono::steady_clock::now() + settings.udp_limit;
        const auto failure = [](const net::StreamError& error) {
          // A cancel is the session's closing, which the guard answers.
          return std::unexpected(StepFailure{
              error.ending == net::Ending::timed_out ? udp_timed_out : udp_failed, true});
        };
        auto socket = net::UdpSocket::connect(address, udp_query_port);
        if (!socket) return failure(socket.error());
        const std::string_view bytes(reinterpret_cast<const char*>(question->data()),
                                     question->size());
        if (auto sent = (*socket)->send(bytes, deadline, {&closed}); !sent)
          return failure(sent.error());
        std::string received(udp_answer_limit + 1, '\0');
        const auto got = (*socket)->receive(received, deadline, {&closed});
        if (!got) return failure(got.error());
        if (*got == 0 || *got > udp_answer_limit)
          return std::unexpected(StepFailure{bad_udp_answer, true});
        received.resize(*got);
        return received;
      });
  if (!answer) return std::unexpected(answer.error());
  if (!session.confirmed_serial.with(
          [serial = confirmed_serial_in(*answer)](auto& confirmed) { confirmed = serial; }))
    return fail(printer_unconfirmed);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(answer->data()),
                                            answer->size());
  return nlohmann::ordered_json{{"dataBase64", base64::encode(bytes)}};
}

}  // namespace corvane::printer_lan
