#pragma once
// The account commands' parts that stand on their own: the text of
// `account status`, and the wait for an operator to approve a sign-in code,
// polling patchd's `account.status` on the open connection every 3 s until
// the code expires.
//
// Main thread of the command; `wait_for_approval` blocks in its pauses and
// calls. Its failures (status 1): "the login did not complete: <patchd's
// text>", "the code expired before it was approved — run `account login`
// again", "the login is no longer in flight, and this robot is signed in to
// nothing"; and those of the call and of reading the answer, unchanged.
#include <gaitctl/commands/shared/pacing.hpp>
#include <gaitctl/daemon_client.hpp>
#include <gaitctl/tool_error.hpp>
#include <rpc/account_records.hpp>

#include <cstdint>
#include <string>

namespace gaitctl::account {

std::string render_status(const rpc::AccountStatusResult& status);

// Writes "Waiting for approval…" on standard error, then polls; prints
// "Signed in as <name>." once the account is there and no sign-in waits.
ToolResult<void> wait_for_approval(DaemonClient& patchd, std::uint64_t expires_in,
                                   const commands::Pacing& pacing);

}  // namespace gaitctl::account
