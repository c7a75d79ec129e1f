#pragma once
// What the update daemon answers about the robot's account: a device-code
// sign-in waiting for approval, the signed-in account, and signing out.
//
// Readers follow records/reader.hpp with the clients' rules (an array that
// ends too early is counted at the first member it lacks; undeclared members
// are passed over). `AccountStatusResult` is written back with every member,
// null when absent.
//
// Plain data; pure functions; any thread.
#include <rpc/field_list.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace rpc {

// The reply of `account.login`: a device authorization in the usual sense,
// the code to enter, where, and for how long (seconds).
struct AccountLoginResult {
  std::string user_code{};
  std::string verification_uri{};
  std::string verification_uri_complete{};
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;

  RPC_REPLY_RECORD(AccountLoginResult, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    using R = AccountLoginResult;
    return std::tuple{field("user_code", &R::user_code, r),
                      field("verification_uri", &R::verification_uri, r),
                      field("verification_uri_complete", &R::verification_uri_complete, r),
                      field("expires_in", &R::expires_in, r), field("interval", &R::interval, r)};
  }
};

// The signed-in account; `token_expires_in` is seconds and 0 or less once
// the token has expired.
struct Account {
  std::string username{};
  std::int64_t token_expires_in = 0;
  bool refreshable = false;

  RPC_REPLY_RECORD(Account, kOpen);
  static constexpr auto members() {
    constexpr auto r = Missing::refused;
    return std::tuple{field("username", &Account::username, r),
                      field("token_expires_in", &Account::token_expires_in, r),
                      field("refreshable", &Account::refreshable, r)};
  }
};

// The reply of `account.status`: the account, a sign-in still waiting, and
// why the last sign-in failed; each absent when there is none.
struct AccountStatusResult {
  std::optional<Account> account{};
  std::optional<AccountLoginResult> login{};
  std::optional<std::string> last_error{};

  RPC_REPLY_RECORD(AccountStatusResult, kOpen);
  static constexpr auto members() {
    constexpr auto a = Missing::refused_in_array;
    using R = AccountStatusResult;
    return std::tuple{field("account", &R::account, a), field("login", &R::login, a),
                      field("last_error", &R::last_error, a)};
  }
};

// The reply of `account.logout`: the account signed out, none when there was none.
struct AccountLogoutResult {
  std::optional<std::string> was{};

  RPC_REPLY_RECORD(AccountLogoutResult, kOpen);
  static constexpr auto members() {
    return std::tuple{field("was", &AccountLogoutResult::was, Missing::refused_in_array)};
  }
};

}  // namespace rpc
