#pragma once
// The printer LAN bridge's shared state: the account it is bound to and its
// table of open sessions, with opening, finding and closing sessions and the
// binding to the signed-in account. One `PrinterLanState` per program,
// managed by type; its lock is held only for short steps (and for the folder
// work of opening), never across a network wait. Any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/guarded.hpp"
#include "corvane/http_client.hpp"
#include "corvane/platform/managed_states.hpp"
#include "corvane/printer_lan/session.hpp"

namespace corvane::printer_lan {

inline constexpr const char* state_unusable = "打印传输状态异常";
inline constexpr const char* open_by_other_account = "账号已切换，请重新打开打印机连接";
inline constexpr const char* request_by_other_account = "账号已切换，请重新连接打印机";
inline constexpr const char* too_many_sessions = "打印机会话数量已达上限";
inline constexpr const char* cannot_keep_files = "无法保存打印临时文件";
inline constexpr const char* no_such_session = "打印传输会话不存在";

inline constexpr std::size_t session_limit = 4;

struct Bridge {
  std::optional<std::string> account;
  std::optional<std::string> verified_fingerprint;
  std::map<std::string, std::shared_ptr<PrinterSession>> sessions;
};

// The desktop's own address toward a printer (dotted), as the system would
// route to it; the failure when no route is known.
using LocalAddressFinder = std::function<Result<std::string>(const std::string& printer)>;

// The limits of the bridge's waits on printers, and how connections to them
// are made. Read by every request; tests change them before the first one.
struct BridgeSettings {
  std::chrono::milliseconds connect_limit{15'000};
  std::chrono::milliseconds handshake_limit{15'000};  // TLS, from the connection on
  std::chrono::milliseconds write_limit{15'000};      // one write to a connection
  // One HTTP exchange with a printer, from the request to the body's end.
  std::chrono::milliseconds exchange_limit{15'000};
  // One UDP question and its answer, from the socket on.
  std::chrono::milliseconds udp_limit{5'000};
  // The token service's check of the account behind an access-code action.
  std::chrono::milliseconds account_check_limit{15'000};
  // A raw upload to a printer, from its first byte: one request, or all ranges.
  std::chrono::milliseconds single_upload_limit{600'000};
  std::chrono::milliseconds ranged_upload_limit{720'000};
  // The whole "uploadFile" action of an `elegoo-cc2` session, from its start.
  std::chrono::milliseconds cc2_upload_action_limit{720'000};
  http::NetworkSeam printer_network{};
  // One read of a pulling printer's request head.
  std::chrono::milliseconds pull_head_limit{15'000};
  // Empty: asks the system through a UDP socket connected to the printer.
  LocalAddressFinder local_address_toward{};
};

struct PrinterLanState {
  static constexpr std::string_view state_name = "PrinterLanState";
  Guarded<Bridge> bridge;
  BridgeSettings settings;
  // Held by each access-code action from its first step to its last, the
  // online check included: they run one at a time across all sessions. A
  // session waits for its turn only while it is open.
  std::timed_mutex access_codes;
};

// "open" after the common checks: reads `host` and `protocol`, then under
// the lock makes `<local_data>/printer-lan/<sessionId>` (sweeping folders
// that earlier runs left there) and registers a session of `accountUuid`,
// binding the bridge to it. `local_data` is the program's local data
// folder, or why it could not be resolved. The new session id.
Result<std::string> open_session(PrinterLanState& state, const nlohmann::json& request,
                                 const Result<std::filesystem::path>& local_data, Spawn spawn);

// The open session that `sessionId` names for `accountUuid` of a bridge
// bound to that account.
Result<std::shared_ptr<PrinterSession>> find_session(PrinterLanState& state,
                                                     const nlohmann::json& request);

// "close": takes the session out of the table and closes it; the folder
// goes after the answer.
Result<void> close_listed_session(PrinterLanState& state, const std::string& session_id,
                                  const std::shared_ptr<PrinterSession>& session);

// The session is open, the bridge is bound to its account, and `session_id`
// names this very session. For callers that hold the state's lock.
bool is_current_session(const Bridge& bridge, const PrinterSession& session,
                        std::string_view session_id);

// Binds the bridge to `account` when it is a safe identifier, to no account
// otherwise; forgets the verified fingerprint and closes every open session
// (after the lock is released). Does nothing when the state is not managed
// or its lock is broken.
void bind_account(const platform::ManagedStates& states, std::optional<std::string_view> account);

}  // namespace corvane::printer_lan
