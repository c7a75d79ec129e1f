#pragma once
// The page's account request commands: `reserve_account_request` and
// `cancel_account_request` answer within the call; `account_request` checks
// its caller within the call and then runs as a task of `spawn_blocking`.
// All three take calls only from the window "main" showing the program's own
// front end, since the page hands them the account's token.

#include "corvane/error.hpp"

namespace corvane::host {
class Host;
}  // namespace corvane::host

namespace corvane::auth {

Result<void> add_account_commands(host::Host& app);

}  // namespace corvane::auth
