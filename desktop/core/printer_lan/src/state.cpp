#include "corvane/printer_lan/state.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "corvane/printer_lan/validation.hpp"
#include "corvane/random.hpp"

namespace corvane::printer_lan {
namespace {

namespace fs = std::filesystem;

// The shape of a session folder's name: a random identifier.
bool session_folder_name(const std::string& name) {
  return name.size() == 43 && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
}

// Folders of sessions that an earlier run never closed; those in the table
// stay. Failures only leave a folder behind for the next sweep.
void sweep(const fs::path& base, const Bridge& bridge) {
  std::error_code error;
  fs::directory_iterator entries(base, error);
  if (error) return;
  std::vector<fs::path> stale;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (session_folder_name(name) && !bridge.sessions.contains(name)) stale.push_back(entry.path());
  }
  for (const auto& path : stale) fs::remove_all(path, error);
}

}  // namespace

Result<std::string> open_session(PrinterLanState& state, const nlohmann::json& request,
                                 const Result<fs::path>& local_data, Spawn spawn) {
  const auto host = require_str(request, "host");
  if (!host) return std::unexpected(host.error());
  const auto address = require_private_ipv4(*host);
  if (!address) return std::unexpected(address.error());
  const auto protocol = parse_protocol(request);
  if (!protocol) return std::unexpected(protocol.error());
  const std::string account(require_str(request, "accountUuid").value_or(""));
  if (!local_data) return fail(cannot_keep_files);
  const fs::path base = *local_data / "printer-lan";
  auto id = random_base64url_32();
  if (!id) return std::unexpected(id.error());
  const fs::path folder = base / *id;

  auto opened = state.bridge.with([&](Bridge& bridge) -> Result<std::string> {
    if (bridge.account && *bridge.account != account) return fail(open_by_other_account);
    if (bridge.sessions.size() >= session_limit) return fail(too_many_sessions);
    std::error_code error;
    fs::create_directories(base, error);
    if (error || !fs::is_directory(base, error)) return fail(cannot_keep_files);
    sweep(base, bridge);
    if (!fs::create_directory(folder, error) || error) return fail(cannot_keep_files);
    bridge.sessions[*id] = std::make_shared<PrinterSession>(
        PrinterSession::Opening{account, *address, *protocol, folder, std::move(spawn)});
    bridge.account = account;
    return *id;
  });
  if (!opened) return fail(state_unusable);
  return std::move(*opened);
}

Result<std::shared_ptr<PrinterSession>> find_session(PrinterLanState& state,
                                                     const nlohmann::json& request) {
  const auto account = require_str(request, "accountUuid");
  if (!account) return std::unexpected(account.error());
  const auto id = require_str(request, "sessionId");
  if (!id) return std::unexpected(id.error());
  auto found = state.bridge.with([&](Bridge& bridge) -> Result<std::shared_ptr<PrinterSession>> {
    if (bridge.account != *account) return fail(request_by_other_account);
    const auto it = bridge.sessions.find(std::string(*id));
    if (it == bridge.sessions.end() || it->second->account() != *account)
      return fail(no_such_session);
    if (auto open = ensure_open(*it->second); !open) return std::unexpected(open.error());
    return it->second;
  });
  if (!found) return fail(state_unusable);
  return std::move(*found);
}

Result<void> close_listed_session(PrinterLanState& state, const std::string& session_id,
                                  const std::shared_ptr<PrinterSession>& session) {
  if (!state.bridge.with([&](Bridge& bridge) { bridge.sessions.erase(session_id); }))
    return fail(state_unusable);
  close_session(*session);
  return {};
}

bool is_current_session(const Bridge& bridge, const PrinterSession& session,
                        std::string_view session_id) {
  if (session.closed() || bridge.account != session.account()) return false;
  const auto it = bridge.sessions.find(std::string(session_id));
  return it != bridge.sessions.end() && it->second.get() == &session;
}

void bind_account(const platform::ManagedStates& states, std::optional<std::string_view> account) {
  const auto state = states.find<PrinterLanState>();
  if (!state) return;
  std::map<std::string, std::shared_ptr<PrinterSession>> dropped;
  state->bridge.with([&](Bridge& bridge) {
    bridge.account =
        account && safe_identifier(*account) ? std::optional<std::string>(*account) : std::nullopt;
    bridge.verified_fingerprint.reset();
    dropped.swap(bridge.sessions);
  });
  // Closing wakes the sessions' tasks; that happens outside the lock they may want.
  for (const auto& [id, session] : dropped) close_session(*session);
}

}  // namespace corvane::printer_lan
