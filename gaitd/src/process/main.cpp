/*
 * Blocks SIGTERM and SIGINT before gaitd::main starts, so early ones stay pending.
 */
#include "gaitd/process/daemon.hpp"
#include "gaitd/process/stop_signals.hpp"

int main(int argc, char** argv) {
  gaitd::stop_signals::hold();
  return gaitd::main(argc, argv);
}
