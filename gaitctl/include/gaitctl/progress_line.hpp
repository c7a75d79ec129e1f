#pragma once
// The update progress the tool shows on standard error while it waits for a
// daemon: on a terminal one line redrawn in place ("\r  Downloading 42%"),
// ended at 100 %; in a log one line each time the phase or the tens of the
// percent change; a step without percent on a line of its own.
//
// One record per process behind a lock, held while a line is written, so
// lines of different threads never interleave. Whether standard error is a
// terminal is asked anew for every notification.
#include <rpc/update_records.hpp>

namespace gaitctl {

void print_progress(const rpc::Progress& progress);

}  // namespace gaitctl
