/*
 * Signs the robot in to an account, shows the sign-in state and signs it out, all through calls to
 * patchd. run_account opens one session and passes it to the handler for the chosen subcommand,
 * which prints JSON or text through json_or_record. A login prints a code for the user and then,
 * unless told not to wait, polls the account status over the same session until the login ends.
 */
#include <gaitctl/commands/hub/account.hpp>
#include <gaitctl/commands/hub/account_report.hpp>
#include <gaitctl/commands/shared/json_or_record.hpp>
#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/session.hpp>
#include <zorl/overloaded.hpp>

#include <fmt/format.h>

#include <chrono>
#include <variant>

namespace gaitctl::account {

namespace {

constexpr auto kPollEvery = std::chrono::seconds(3);
constexpr std::int64_t kDay = 86'400;

ToolError login_failure(std::string message) {
  return {std::move(message), kLocalFailure};
}

}  // namespace

// Builds the text from independent parts: the account, a login in flight and the last error. A
// robot can be signed in and have a new login waiting, so both may appear.
std::string render_status(const rpc::AccountStatusResult& status) {
  std::string out;
  if (!status.account) {
    out +=
        "not signed in\n  this robot is reachable on its own network only. `gaitctl account "
        "login` changes that\n";
  } else {
    const rpc::Account& account = *status.account;
    out += fmt::format("signed in as {}\n", account.username);
    // Seconds left, signed on purpose here: zero or less means the token has expired.
    const std::int64_t left = account.token_expires_in;
    if (left <= 0) {
      out += fmt::format("  the stored token has expired{}\n",
                         account.refreshable
                             ? " and the robot could not renew it — sign in again"
                             : " and there is nothing to renew it with — sign in again");
    } else if (left < 3 * kDay) {
      // The division rounds down and the 1 makes it an upper bound: 100,000 seconds gives 1 + 1,
      // so "under 2 days". From three full days on, nothing is printed.
      out += fmt::format("  the token expires in under {} days\n", left / kDay + 1);
    }
  }
  // Minutes are rounded down, so 899 seconds shows as 14 and anything below 60 as 0.
  if (status.login) {
    out += fmt::format("a login is waiting for approval: enter {} at {} ({} minutes left)\n",
                       status.login->user_code, status.login->verification_uri,
                       status.login->expires_in / 60);
  }
  if (status.last_error) out += fmt::format("last login attempt: {}\n", *status.last_error);
  return out;
}

// Polls account_status every kPollEvery until the login succeeds, fails, vanishes or runs out of
// time. A failed call ends the wait at once rather than being retried.
ToolResult<void> wait_for_approval(DaemonClient& patchd, std::uint64_t expires_in,
                                   const commands::Pacing& pacing) {
  // expires_in is the lifetime patchd gave with the code, in seconds.
  const zorl::Instant deadline = pacing.deadline_after(expires_in);
  commands::print_err("Waiting for approval…\n");
  const auto poll = rpc::Method::of<rpc::MethodId::account_status>();
  for (;;) {
    pacing.pause(kPollEvery);
    auto status = commands::call_as<rpc::AccountStatusResult>(patchd, poll);
    if (!status) return std::unexpected(std::move(status.error()));
    // An account alone is not enough: with an earlier account still signed in, a login in flight
    // means the new code has not been approved yet.
    if (status->account && !status->login) {
      commands::print_out(fmt::format("Signed in as {}.\n", status->account->username));
      return {};
    }
    if (status->last_error) {
      return std::unexpected(
          login_failure(fmt::format("the login did not complete: {}", *status->last_error)));
    }
    if (!status->account && !status->login) {
      return std::unexpected(login_failure(
          "the login is no longer in flight, and this robot is signed in to nothing"));
    }
    // Tested after the status, so an approval that came during the last pause still counts as
    // success.
    if (pacing.clock.now() >= deadline) {
      return std::unexpected(
          login_failure("the code expired before it was approved — run `account login` again"));
    }
  }
}

}  // namespace gaitctl::account

namespace gaitctl::commands {

namespace {

ToolResult<void> login(DaemonClient& patchd, const account::Login& command) {
  const auto method = rpc::Method::of<rpc::MethodId::account_login>({.force = command.force});
  return json_or_record<rpc::AccountLoginResult>(
      patchd, method, command.json, [&](const rpc::AccountLoginResult& login) -> ToolResult<void> {
        print_out(fmt::format("Open {} and enter this code:\n\n    {}\n\n", login.verification_uri,
                              login.user_code));
        // The login stays pending at the robot; only this command stops watching it.
        if (command.no_wait) {
          print_out(
              "The robot is waiting for it — `gaitctl account status` says whether it has been "
              "approved.\n");
          return {};
        }
        return gaitctl::account::wait_for_approval(patchd, login.expires_in, Pacing::real());
      });
}

ToolResult<void> status(DaemonClient& patchd, const account::Status& command) {
  return json_or_record<rpc::AccountStatusResult>(
      patchd, rpc::Method::of<rpc::MethodId::account_status>(), command.json,
      [](const rpc::AccountStatusResult& status) -> ToolResult<void> {
        print_out(gaitctl::account::render_status(status));
        return {};
      });
}

ToolResult<void> logout(DaemonClient& patchd, const account::Logout& command) {
  return json_or_record<rpc::AccountLogoutResult>(
      patchd, rpc::Method::of<rpc::MethodId::account_logout>(), command.json,
      [](const rpc::AccountLogoutResult& logout) -> ToolResult<void> {
        // was names the account that was signed out, and its absence means there was none. That is
        // still a success.
        if (!logout.was) {
          print_out("this robot was not signed in to anything\n");
        } else {
          print_out(fmt::format(
              "signed out {}\n  this robot is no longer reachable from outside its own network\n",
              *logout.was));
        }
        return {};
      });
}

}  // namespace

// The session is opened before the subcommand is looked at, so each of them fails the same way
// when patchd cannot be reached.
ToolResult<void> run_account(const AccountCommand& command, const GlobalOptions& endpoints) {
  auto patchd = open_session(kPatchd, endpoints.socket);
  if (!patchd) return std::unexpected(std::move(patchd.error()));
  return std::visit(zorl::Overloaded{[&](const account::Login& c) { return login(*patchd, c); },
                                     [&](const account::Status& c) { return status(*patchd, c); },
                                     [&](const account::Logout& c) { return logout(*patchd, c); }},
                    command);
}

}  // namespace gaitctl::commands
