#pragma once
// The real gaitd program, started by the daemon's tests through the shared
// runner; GAITD_EXE is the program this build made.
#include <string>
#include <vector>

#include "testing/program_process.hpp"

namespace gaitd_test {

class DaemonProcess : public testing::ProgramProcess {
 public:
  DaemonProcess(const std::vector<std::string>& args, const Env& env, bool pty = false)
      : ProgramProcess(GAITD_EXE, args, env, pty) {}
};

}  // namespace gaitd_test
