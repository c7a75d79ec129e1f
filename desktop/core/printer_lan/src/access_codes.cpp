#include "corvane/printer_lan/access_codes.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>

#include "corvane/json_member.hpp"
#include "corvane/printer_lan/bounded_body.hpp"
#include "corvane/printer_lan/command.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/sha256.hpp"

namespace corvane::printer_lan {
namespace {

constexpr std::size_t token_answer_limit = 1'048'576;
constexpr std::uint64_t largest_user_id = 9'007'199'254'740'991;  // 2^53 - 1

void add_number(Sha256& digest, std::uint64_t number) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  digest.add(bytes);
}

void add_text(Sha256& digest, std::string_view text) {
  add_number(digest, text.size());
  digest.add({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// 1 to `longest` bytes, each visible ASCII (no space).
bool visible_ascii(std::string_view text, std::size_t longest) {
  return !text.empty() && text.size() <= longest &&
         std::ranges::all_of(text, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// `userId`: a JSON integer, or its decimal text exactly as a number would
// print it; 1 to 2^53 - 1.
std::optional<std::uint64_t> user_id_of(const nlohmann::json& request) {
  const auto given = request.find("userId");
  if (given == request.end()) return std::nullopt;
  std::optional<std::uint64_t> value;
  if (given->is_string()) {
    const auto& text = given->get_ref<const std::string&>();
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (!text.empty() && text.front() != '0' && error == std::errc() &&
        end == text.data() + text.size())
      value = parsed;
  } else {
    value = whole_number(*given);
  }
  if (!value || *value < 1 || *value > largest_user_id) return std::nullopt;
  return value;
}

// The token service vouches that `token` and `user_id` belong to `account`.
StepResult<void> ask_token_service(const AccessCodeServices& services,
                                   std::chrono::milliseconds limit, std::string_view account,
                                   std::uint64_t user_id, std::string_view token,
                                   const CancelWatcher& closed) {
  const auto refused = std::unexpected(StepFailure{account_unverified, true});
  auto client = http_client(limit, services.network);
  if (!client) return refused;
  const http::Request request{
      "GET",
      services.token_service_url + "/api/user/self",
      {{"Authorization", std::string(token)}, {"New-Api-User", std::to_string(user_id)}}};
  BoundedBody body(token_answer_limit);
  const auto answer = (*client)->send(request, body.sink(), &closed.flag());
  if (!answer || body.over_limit() || answer->status != 200) return refused;
  const auto parsed = nlohmann::json::parse(body.bytes(), nullptr, false);
  if (!parsed.is_object() || parsed.value("success", nlohmann::json()) != true) return refused;
  const auto data = parsed.find("data");
  if (data == parsed.end() || !data->is_object()) return refused;
  const auto uuid = string_member(*data, "uuid");
  if (!uuid || *uuid != account) return refused;
  return {};
}

// Under the bridge's lock: the session is still the current one of its
// account (closed: "打印传输会话已关闭" when `closed_first`), then `then`.
template <class Then>
Result<void> while_current(PrinterLanState& state, PrinterSession& session,
                           std::string_view session_id, bool closed_first, Then then) {
  auto checked = state.bridge.with([&](Bridge& bridge) -> Result<void> {
    if (closed_first && session.closed()) return fail(session_closed);
    if (!is_current_session(bridge, session, session_id)) return fail(account_unverified);
    return then(bridge);
  });
  if (!checked) return fail(account_unverified);
  return *checked;
}

Result<nlohmann::ordered_json> perform(const AccessCodeServices& services,
                                       const nlohmann::json& request, std::string_view action,
                                       std::string_view account, std::string_view device_key) {
  if (action == "accessCodeLoad") {
    auto code = read_access_code(services, account, device_key);
    if (!code) return std::unexpected(code.error());
    if (!*code) return nlohmann::ordered_json::object();
    return nlohmann::ordered_json{{"accessCode", std::move(**code)}};
  }
  if (action == "accessCodeSave") {
    const auto code = require_str(request, "accessCode");
    if (!code) return std::unexpected(code.error());
    if (auto saved = write_access_code(services, account, device_key, *code); !saved)
      return std::unexpected(saved.error());
    return nlohmann::ordered_json{{"saved", true}};
  }
  if (action == "accessCodeDelete") {
    if (auto deleted = delete_access_code(services, account, device_key); !deleted)
      return std::unexpected(deleted.error());
    return nlohmann::ordered_json{{"deleted", true}};
  }
  return fail(unknown_action);
}

}  // namespace

Result<std::string> credential_target(std::string_view app_id, std::string_view account,
                                      std::string_view device_key) {
  if (!safe_identifier(account) || !safe_identifier(device_key)) return fail(bad_credential_owner);
  Sha256 digest;
  add_text(digest, account);
  add_text(digest, device_key);
  return std::string(app_id) + "/printer-lan/cc2/access-code/v1/" + digest.hex();
}

std::string account_fingerprint(std::string_view account, std::uint64_t user_id,
                                std::string_view token) {
  Sha256 digest;
  add_text(digest, account);
  add_number(digest, user_id);
  add_text(digest, token);
  return digest.hex();
}

Result<std::optional<std::string>> read_access_code(const AccessCodeServices& services,
                                                    std::string_view account,
                                                    std::string_view device_key) {
  const auto target = credential_target(services.app_identifier, account, device_key);
  if (!target) return std::unexpected(target.error());
  auto stored = services.store.read(*target);
  if (!stored) return fail(code_unreadable);
  if (!*stored) return std::optional<std::string>();
  if ((*stored)->kind != platform::CredentialKind::generic ||
      !visible_ascii((*stored)->secret, 128))
    return fail(stored_code_unusable);
  return std::optional<std::string>(std::move((*stored)->secret));
}

Result<void> write_access_code(const AccessCodeServices& services, std::string_view account,
                               std::string_view device_key, std::string_view code) {
  const auto target = credential_target(services.app_identifier, account, device_key);
  if (!target) return std::unexpected(target.error());
  if (!visible_ascii(code, 128)) return fail(bad_access_code);
  platform::Credential credential{std::string(access_code_user), std::string(code)};
  const auto written = services.store.write(*target, credential);
  explicit_bzero(credential.secret.data(), credential.secret.size());
  if (!written) return fail(code_not_saved);
  return {};
}

Result<void> delete_access_code(const AccessCodeServices& services, std::string_view account,
                                std::string_view device_key) {
  const auto target = credential_target(services.app_identifier, account, device_key);
  if (!target) return std::unexpected(target.error());
  if (!services.store.remove(*target)) return fail(code_not_deleted);
  return {};
}

Result<nlohmann::ordered_json> verify_access_code(PrinterLanState& state, PrinterSession& session,
                                                  const nlohmann::json& request,
                                                  std::string_view action,
                                                  const AccessCodeServices& services) {
  // Another session's action may hold the turn for as long as its check
  // lasts: this one's closing ends the wait.
  std::unique_lock one_at_a_time(state.access_codes, std::defer_lock);
  while (!one_at_a_time.try_lock_for(std::chrono::milliseconds(20)))
    if (session.closed()) return fail(session_closed);
  if (auto key = require_device_key(session, request, action); !key)
    return std::unexpected(key.error());
  const auto token = require_str(request, "authToken");
  if (!token) return std::unexpected(token.error());
  const auto user_id = user_id_of(request);
  const std::string& account = session.account();
  if (!user_id || !safe_identifier(account) || !visible_ascii(*token, 8192))
    return fail(account_unverified);
  const std::string fingerprint = account_fingerprint(account, *user_id, *token);
  const auto session_id = require_str(request, "sessionId");
  if (!session_id) return std::unexpected(session_id.error());

  bool verified = false;
  if (auto current = while_current(state, session, *session_id, false,
                                   [&](Bridge& bridge) -> Result<void> {
                                     verified = bridge.verified_fingerprint == fingerprint;
                                     if (!verified) bridge.verified_fingerprint.reset();
                                     return {};
                                   });
      !current)
    return std::unexpected(current.error());
  if (!verified) {
    auto checked = session_guarded<void>(session, [&](const CancelWatcher& closed) {
      return ask_token_service(services, state.settings.account_check_limit, account, *user_id,
                               *token, closed);
    });
    if (!checked) return std::unexpected(checked.error());
    if (auto kept = while_current(state, session, *session_id, true,
                                  [&](Bridge& bridge) -> Result<void> {
                                    bridge.verified_fingerprint = fingerprint;
                                    return {};
                                  });
        !kept)
      return std::unexpected(kept.error());
  }
  if (auto still = while_current(state, session, *session_id, true,
                                 [&](Bridge& bridge) -> Result<void> {
                                   if (bridge.verified_fingerprint != fingerprint)
                                     return fail(account_unverified);
                                   return {};
                                 });
      !still)
    return std::unexpected(still.error());

  const auto key = require_device_key(session, request, action);
  if (!key) return std::unexpected(key.error());
  auto answer = perform(services, request, action, account, *key);
  if (session.closed()) return fail(session_closed);
  return answer;
}

}  // namespace corvane::printer_lan
