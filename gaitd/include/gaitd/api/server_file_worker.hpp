#pragma once
// The worker for calls that may block for long: those that read or edit the
// parameter file (the writers' lock is waited for without limit) or open a
// model to check it. A connection hands such a call here and awaits the
// reply, so the runtime's threads keep serving every other connection while
// the call waits.
//
// One thread for the whole process, started by the first such call and never
// stopped (a call stuck on the lock must not hold up the daemon's exit); calls
// run on it one at a time, in the order handed over. The call itself is
// `handle_call`, so the read-only gate and the replies are the same as
// anywhere else. The worker holds nothing of the caller's runtime, so a
// runtime may be torn down while a call is still running.
#include <asio/awaitable.hpp>
#include <rpc/envelope.hpp>
#include <rpc/method.hpp>

#include <memory>

#include "zorl/error.hpp"

namespace gaitd {

class SharedState;
class Intents;

// The methods that go to the worker.
bool runs_on_file_worker(rpc::MethodId id);

// `handle_call` on the worker thread; resumes the caller on its own executor.
// Fails when no wake-up descriptor can be made (out of file descriptors), or
// with the text of anything the call threw.
asio::awaitable<zorl::Result<rpc::Response>> call_on_file_worker(
    std::shared_ptr<SharedState> shared, std::shared_ptr<Intents> intents, rpc::Id id,
    rpc::Method method);

}  // namespace gaitd
