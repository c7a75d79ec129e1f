#pragma once
// How a gaitd process that is about to own the bus makes itself known: the
// identity record under the runtime folder and the "starting" line. Shared by
// the daemon and `init`, which both hold the instance lock when they call it.
//
// Main thread. A failed identity write is a warning only.
namespace gaitd::startup {

void announce_start();

}  // namespace gaitd::startup
