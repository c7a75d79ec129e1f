#include "corvane/printer_lan/command.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "corvane/md5.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/platform/origin.hpp"
#include "corvane/printer_lan/access_codes.hpp"
#include "corvane/printer_lan/http_action.hpp"
#include "corvane/printer_lan/print_file.hpp"
#include "corvane/printer_lan/pull_server.hpp"
#include "corvane/printer_lan/sockets.hpp"
#include "corvane/printer_lan/udp_query.hpp"
#include "corvane/printer_lan/upload.hpp"
#include "corvane/printer_lan/validation.hpp"
#include "corvane/host/host.hpp"

namespace corvane::printer_lan {
namespace {

using Answer = nlohmann::ordered_json;

Result<void> page_guard(const CallerPage& caller) {
  if (!caller.url) return fail(page_unknown);
  if (caller.label != "main" || !platform::is_own_front_end(*caller.url)) return fail(page_refused);
  return {};
}

// 1 to 160 bytes without control bytes; any other byte, UTF-8 too, is fine.
bool request_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= 160 && std::ranges::none_of(id, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

Answer capabilities() {
  return {{"version", 1},
          {"elegooCc2", true},
          {"elegooCc2UploadSession", true},
          {"elegooCc2AccessCodeStore", true}};
}

Result<Answer> handshake_digest(const nlohmann::json& request) {
  const auto text = require_str(request, "text");
  if (!text) return std::unexpected(text.error());
  if (text->size() > 8192) return fail(handshake_too_long);
  return Answer{{"hex", md5_hex(*text)}};
}

// The actions that must get through however busy the session is.
bool needs_permit(std::string_view action) {
  return action != "close" && action != "stopFile" && action != "tcpClose";
}

Result<Answer> null_answer(const Result<void>& done) {
  if (!done) return std::unexpected(done.error());
  return Answer();
}

Result<Answer> session_action(host::Host& app, PrinterLanState& state,
                              std::string_view action, const nlohmann::json& request) {
  auto found = find_session(state, request);
  if (!found) return std::unexpected(found.error());
  PrinterSession& session = **found;
  const std::optional<OperationPermit> permit =
      needs_permit(action) ? session.try_permit() : std::nullopt;
  if (needs_permit(action) && !permit) return fail(busy);
  if (action == "close")
    return null_answer(
        close_listed_session(state, request.at("sessionId").get<std::string>(), *found));
  if (action == "md5") return handshake_digest(request);
  if (action == "http") return http_action(session, request, state.settings);
  if (action == "tcpOpen") return tcp_open(app, *found, request, state.settings);
  if (action == "tcpWrite") return null_answer(tcp_write(session, request, state.settings));
  if (action == "tcpClose") return null_answer(tcp_close(session, request));
  if (action == "downloadFile")
    return open_print_file(session, request, PrintBox{app.settings.relay_host, app.settings.network});
  if (action == "uploadFile") return upload_file(app, *found, request, state.settings);
  if (action == "stopFile") return null_answer(stop_print_file(session, request));
  if (action == "serveFile") return serve_file(app, *found, request, state.settings);
  if (action == "udpQuery") return udp_query(session, request, state.settings);
  if (action == "accessCodeLoad" || action == "accessCodeSave" || action == "accessCodeDelete") {
    if (!app.desktop) return fail(state_unusable);
    const std::string& identifier =
        app.program.identifier;
    return verify_access_code(
        state, session, request, action,
        {app.desktop->credentials, identifier, app.settings.token_service_url, app.settings.network});
  }
  return fail(unknown_action);
}

}  // namespace

Result<Answer> handle_request(host::Host& app, const CallerPage& caller,
                              const nlohmann::json& request) {
  if (auto allowed = page_guard(caller); !allowed) return std::unexpected(allowed.error());
  const auto action = require_str(request, "action");
  if (!action) return std::unexpected(action.error());
  if (*action == "capabilities") return capabilities();
  const auto id = require_str(request, "id");
  if (!id) return std::unexpected(id.error());
  if (!request_id_ok(*id)) return fail(bad_request_id);
  const auto account = require_str(request, "accountUuid");
  if (!account) return std::unexpected(account.error());
  if (!safe_identifier(*account)) return fail(not_signed_in);
  const auto state = app.states.find<PrinterLanState>();
  if (!state) return fail(state_unusable);
  if (*action == "open") {
    const Result<std::filesystem::path> local_data =
        app.desktop ? app.desktop->folders.local_dir()
                    : Result<std::filesystem::path>(fail("the desktop is not there yet"));
    auto opened = open_session(*state, request, local_data, app.spawn_blocking);
    if (!opened) return std::unexpected(opened.error());
    return Answer{{"sessionId", std::move(*opened)}};
  }
  return session_action(app, *state, *action, request);
}

void emit_event(host::Host& app, std::string_view type, nlohmann::json payload) {
  if (!app.desktop) return;
  nlohmann::json event{{"type", type}, {"payload", std::move(payload)}};
  auto& windows = app.desktop->windows;
  // Windows belong to the UI thread: the event is carried there.
  (void)app.desktop->loop.run_on_ui(
      [&windows, event = std::move(event)] { windows.emit_all(std::string(event_name), event); });
}

Result<void> add_printer_commands(host::Host& app) {
  // The bridge follows the signed-in account.
  app.account_changes.listen([&states = app.states](const std::optional<std::string>& account) {
    bind_account(states, account);
  });
  return app.add_command(
      {"printer_lan",
       {{"request", platform::ArgKind::any}},
       [&app](const platform::Invocation& call, platform::Reply reply) {
         // The window's address belongs to the UI thread: read it here.
         CallerPage caller = platform::caller_page(call);
         app.spawn_blocking([&app, caller = std::move(caller), request = call.args.at("request"),
                             reply = std::move(reply)] {
           auto outcome = handle_request(app, caller, request);
           if (!outcome) return reply.reject(std::move(outcome.error().text));
           reply.resolve(std::move(*outcome));
         });
       }},
      sockets_unusable);
}

}  // namespace corvane::printer_lan
