#pragma once
// The access codes of CC2 printers in the desktop's credential store:
// "accessCodeLoad", "accessCodeSave" and "accessCodeDelete". Each runs only
// after the token service has confirmed that the account the session
// belongs to is the one signed in with the page's token (a confirmation
// kept, as a fingerprint in memory, while account, user id and token stay
// the same). A code is kept per account and printer under a credential
// name from which neither can be read back. Codes are never logged.
//
// Blocking: the actions run on blocking workers, one at a time across all
// sessions (`PrinterLanState::access_codes`), the online check included;
// waiting for that turn, like every other wait of an action, ends when the
// session closes. The bridge's lock is held for short checks only.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/http_client.hpp"
#include "corvane/platform/desktop_services.hpp"
#include "corvane/printer_lan/session.hpp"
#include "corvane/printer_lan/state.hpp"

namespace corvane::printer_lan {

inline constexpr const char* account_unverified = "当前登录账号验证失败，请联网后重试";
inline constexpr const char* bad_credential_owner = "打印机访问码所属账号或设备无效";
inline constexpr const char* bad_access_code = "打印机 LAN 访问码格式无效，请重新输入";
inline constexpr const char* stored_code_unusable = "已保存的打印机访问码不可用，请重新输入并验证";
inline constexpr const char* code_unreadable = "读取打印机访问码失败，请重新输入";
inline constexpr const char* code_not_saved = "打印机访问码未能安全保存，请重试";
inline constexpr const char* code_not_deleted = "打印机访问码未能删除，请重试";

// The user name of every stored code.
inline constexpr std::string_view access_code_user = "Pelicorn CC2";

// Where the codes live and who vouches for the account.
struct AccessCodeServices {
  platform::CredentialStore& store;
  std::string app_identifier;     // the program's, in reverse-domain form
  std::string token_service_url;  // https origin without a trailing "/"
  http::NetworkSeam network;
};

// `<app id>/printer-lan/cc2/access-code/v1/` and the SHA-256 (hex) of the
// account and the device key, each after its length as 64-bit little
// endian. Both must be safe identifiers.
Result<std::string> credential_target(std::string_view app_id, std::string_view account,
                                      std::string_view device_key);

// SHA-256 (hex) of the account, the user id and the token, each text after
// its length, all numbers 64-bit little endian.
std::string account_fingerprint(std::string_view account, std::uint64_t user_id,
                                std::string_view token);

// The stored code, nothing when none is stored. An entry that is no
// generic one of 1 to 128 visible ASCII characters is refused.
Result<std::optional<std::string>> read_access_code(const AccessCodeServices& services,
                                                    std::string_view account,
                                                    std::string_view device_key);
// Replaces the stored code; the copy handed to the store is wiped after.
Result<void> write_access_code(const AccessCodeServices& services, std::string_view account,
                               std::string_view device_key, std::string_view code);
// Nothing stored is no failure.
Result<void> delete_access_code(const AccessCodeServices& services, std::string_view account,
                                std::string_view device_key);

// One access-code action of `session` (`action` is its name), from the
// device key's check through the account's to the store; answers
// {"accessCode": …} or {}, {"saved": true}, {"deleted": true}.
Result<nlohmann::ordered_json> verify_access_code(PrinterLanState& state, PrinterSession& session,
                                                  const nlohmann::json& request,
                                                  std::string_view action,
                                                  const AccessCodeServices& services);

}  // namespace corvane::printer_lan
