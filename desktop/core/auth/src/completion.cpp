#include "corvane/auth/completion.hpp"
#include "corvane/json_member.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "corvane/auth/authorization.hpp"
#include "corvane/auth/login_record.hpp"
#include "corvane/auth/page_bridge.hpp"
#include "corvane/auth/sign_in_state.hpp"
#include "corvane/auth/sign_in_window.hpp"
#include "corvane/form_urlencoded.hpp"
#include "corvane/json_text.hpp"
#include "corvane/url.hpp"
#include "corvane/utf8.hpp"

namespace corvane::auth {
// Named rather than anonymous: the library is also built in batches.
namespace completion_steps {

constexpr std::chrono::seconds completion_request_limit{20};

std::optional<std::string> non_empty_string_member(const nlohmann::json& object, const char* name) {
  auto text = string_member(object, name);
  return text && !text->empty() ? text : std::nullopt;
}

bool succeeded(const nlohmann::json& answer) {
  const auto* success = json_member(answer, "success");
  return success && success->is_boolean() && success->get<bool>();
}

// A JSON integer that fits a signed 64-bit one (the parser keeps
// non-negative integers unsigned).
std::int64_t user_id_of(const nlohmann::json& data) {
  const auto* id = json_member(data, "user_id");
  if (!id) return -1;
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    return value <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::int64_t(value)
                                                                            : -1;
  }
  return id->is_number_integer() ? id->get<std::int64_t>() : -1;
}

// Control characters would end the header line and start another.
bool header_value_safe(const std::string& text) {
  for (const unsigned char c : text)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

void bring_main_window_forward(host::Host& app) {
  (void)app.desktop->loop.run_on_ui([&app] {
    const auto main = app.desktop->windows.find("main");
    if (!main) return;
    // Each step is tried even when the one before failed.
    (void)main->unminimize();
    (void)main->show();
    (void)main->focus();
  });
}

Result<std::string> exchange_code(http::Client& client, const host::Host& app,
                                  const std::string& code, const std::string& verifier) {
  const http::Request request{"POST",
                              app.settings.sign_in_service_url + "/oidc/token",
                              {{"Content-Type", "application/x-www-form-urlencoded"}},
                              form::serialize({{"grant_type", "authorization_code"},
                                               {"code", code},
                                               {"redirect_uri", redirect_uri()},
                                               {"client_id", app.settings.sign_in_client_id},
                                               {"code_verifier", verifier}})};
  const auto response = client.send(request);
  if (!response) return corvane::fail(sign_in_service_unreachable + response.error().text);
  const auto answer = read_json_response(*response);
  if (!answer) return std::unexpected(answer.error());
  auto token = non_empty_string_member(*answer, "access_token");
  if (!token) return corvane::fail(no_oauth_token);
  return std::move(*token);
}

Result<LoginRecord> device_login(http::Client& client, const host::Host& app,
                                 const std::string& oauth_token) {
  const auto body = json_text(nlohmann::ordered_json{
      {"access_token", oauth_token}, {"client_id", app.settings.sign_in_client_id}});
  if (!body) return corvane::fail(sign_in_failed);
  const auto response = client.send({"POST",
                                     app.settings.token_service_url + "/api/user/login/oidc/device",
                                     {{"Content-Type", "application/json"}},
                                     *body});
  if (!response) return corvane::fail(token_service_unreachable + response.error().text);
  const auto answer = read_json_response(*response);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->is_object()) return corvane::fail(sign_in_failed);
  if (!succeeded(*answer))
    return corvane::fail(string_member(*answer, "message").value_or(sign_in_failed));
  const auto* data = json_member(*answer, "data");
  const auto token = data ? non_empty_string_member(*data, "access_token") : std::nullopt;
  if (!token) return corvane::fail(no_device_token);
  LoginRecord record;
  record.access_token = *token;
  record.user_id = user_id_of(*data);
  record.user_uuid = string_member(*data, "user_uuid").value_or("");
  return record;
}

// Best effort: whatever goes wrong leaves the record as it is.
void add_profile(http::Client& client, const host::Host& app, LoginRecord& record) {
  if (!header_value_safe(record.access_token)) return;
  const auto response = client.send(
      {"GET",
       app.settings.token_service_url + "/api/user/self",
       {{"Authorization", record.access_token}, {"New-Api-User", std::to_string(record.user_id)}},
       {}});
  if (!response || response->status < 200 || response->status > 299) return;
  const auto answer = nlohmann::json::parse(utf8::repair(response->body), nullptr, false);
  const auto* data = json_member(answer, "data");
  if (!succeeded(answer) || !data || !data->is_object()) return;
  record.nickname =
      non_empty_string_member(*data, "display_name").value_or(profile_username(*data));
  record.phone = string_member(*data, "phone").value_or("");
  record.group = string_member(*data, "group").value_or("");
  if (auto uuid = non_empty_string_member(*data, "uuid")) record.user_uuid = std::move(*uuid);
}

Result<LoginRecord> signed_in_record(const host::Host& app, const std::string& code,
                                     const std::string& verifier) {
  http::Settings settings;
  settings.total_timeout = completion_request_limit;
  settings.seam = app.settings.network;
  http::Client client(std::move(settings));
  const auto oauth_token = exchange_code(client, app, code, verifier);
  if (!oauth_token) return std::unexpected(oauth_token.error());
  auto record = device_login(client, app, *oauth_token);
  if (record) add_profile(client, app, *record);
  return record;
}

}  // namespace completion_steps

Result<nlohmann::json> read_json_response(const http::Response& response) {
  const std::string text = utf8::repair(response.body);
  if (response.status < 200 || response.status > 299) {
    if (auto message = string_member(nlohmann::json::parse(text, nullptr, false), "message"))
      return corvane::fail(std::move(*message));
    return corvane::fail("HTTP " + std::to_string(response.status) + ": " + text);
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return corvane::fail(answer_not_json + std::string(error.what()));
  }
}

std::string profile_username(const nlohmann::json& data) {
  return string_member(data, "username").value_or("");
}

void handle_sign_in_callback(host::Host& app, const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != program_scheme()) return;
  std::optional<std::string> code, state, error, description;
  for (auto& [key, value] : form::parse(parsed->query.value_or(""))) {
    if (key == "code")
      code = std::move(value);
    else if (key == "state")
      state = std::move(value);
    else if (key == "error")
      error = std::move(value);
    else if (key == "error_description")
      description = std::move(value);
  }
  const auto taken = take_pending(auth_state(app));
  close_sign_in_window(app);
  completion_steps::bring_main_window_forward(app);
  if (!taken) return;
  if (description) return reject_page_sign_in(app, *description);
  if (error) return reject_page_sign_in(app, *error);
  if (!state || *state != taken->state) return reject_page_sign_in(app, redirect_state_mismatch);
  if (!code) return reject_page_sign_in(app, redirect_without_code);
  app.spawn_blocking([&app, code = std::move(*code), verifier = taken->verifier] {
    complete_sign_in(app, code, verifier);
  });
}

void complete_sign_in(host::Host& app, const std::string& code, const std::string& verifier) {
  const auto record = completion_steps::signed_in_record(app, code, verifier);
  if (!record) return reject_page_sign_in(app, record.error().text);
  app.account_changes.announce(record->user_uuid);
  const auto json = json_text(record->to_json());
  if (!json) return reject_page_sign_in(app, record_not_written);
  eval_in_main_window(app, resolve_script(*json));
}

}  // namespace corvane::auth
