#pragma once
// The tunerd and patchd families' names for the runner in gaitctl_run.hpp,
// and the option pointing a command at a stand-in tunerd.
#include <testing/fake_daemon.hpp>

#include <string>

#include "gaitctl_run.hpp"

namespace tool_run {

using Run = gaitctl_test::ProgramRun;
using gaitctl_test::answers;
using gaitctl_test::gaitctl;
using gaitctl_test::params_sent;

inline std::string at(const testing::FakeDaemon& tunerd) {
  return " --config-socket " + tunerd.path().string();
}

}  // namespace tool_run
