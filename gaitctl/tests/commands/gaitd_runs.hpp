#pragma once
// The gaitctl program run against a gaitd stand-in (or the real gaitd), for
// the robot and music command tests: run to its end (gaitctl_run.hpp) or
// watched live, and the requests gaitd received.
#include <gtest/gtest.h>
#include <json/reader.hpp>
#include <rpc/envelope.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/program_process.hpp>
#include <testing/temp_folder.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gaitctl_run.hpp"

namespace gaitd_runs {

using gaitctl_test::gaitctl;
using gaitctl_test::ProgramRun;

// A gaitctl started by sh with `arguments` after the program's name, its
// standard output watched and its standard error kept in a file, so that a
// test can also signal it midway.
class LiveRun {
 public:
  explicit LiveRun(const std::string& arguments)
      : process_(std::make_unique<testing::ProgramProcess>(
            "/bin/sh",
            std::vector<std::string>{"-c", "exec " + std::string(GAITCTL_EXE) + " " + arguments +
                                               " 2>" + (folder_ / "err").string()},
            testing::ProgramProcess::isolated_env(folder_.path()))) {}

  testing::ProgramProcess& process() { return *process_; }
  std::string out() const { return process_->output(); }
  std::string err() const { return testing::file_text(folder_ / "err"); }

 private:
  testing::TempFolder folder_{"gaitctl-run"};
  std::unique_ptr<testing::ProgramProcess> process_;
};

// `words` pointed at the stand-in gaitd.
inline std::string on_socket(const testing::FakeDaemon& daemon, const std::string& words) {
  return words + " --robot-socket " + daemon.path().string();
}

inline std::uint64_t id_of(const rpc::Request& request) {
  return std::get<std::uint64_t>(request.id->value);
}

// The requests the daemon received, read back.
inline std::vector<rpc::Request> requests(const testing::FakeDaemon& daemon) {
  std::vector<rpc::Request> out;
  for (const std::string& line : daemon.lines()) {
    auto request = rpc::Request::read(line.substr(0, line.size() - 1));
    EXPECT_TRUE(request) << line;
    if (request) out.push_back(std::move(*request));
  }
  return out;
}

inline json::Value json_of(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

}  // namespace gaitd_runs
