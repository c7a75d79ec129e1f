#pragma once
// The gaitctl program run against a gaitd stand-in or the real gaitd: run to
// its end (gaitctl_run.hpp) or watched live, and the requests gaitd received.
#include <gtest/gtest.h>
#include <json/reader.hpp>
#include <rpc/envelope.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/program_process.hpp>
#include <testing/temp_folder.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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

#ifdef GAITD_EXE
// The real gaitd on its fake body, sound off, with `extra_params` after that
// in its parameter file, in a folder of its own. `started` waits until it
// serves.
class RealGaitd {
 public:
  explicit RealGaitd(std::string_view extra_params = "")
      : params_(
            folder_.write("gaitd.toml", "[audio]\nenabled = false\n" + std::string(extra_params))),
        process_(GAITD_EXE, {"--fake", "--socket", socket(), "--params", params_.string()},
                 testing::ProgramProcess::isolated_env(folder_.path())) {}

  bool started() { return process_.wait_for("serving robot IPC"); }
  std::string socket() const { return (folder_ / "gaitd.sock").string(); }
  std::string output() const { return process_.output(); }
  const testing::TempFolder& folder() const { return folder_; }

 private:
  testing::TempFolder folder_{"real-gaitd"};
  std::filesystem::path params_;
  testing::ProgramProcess process_;
};
#endif

inline json::Value json_of(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

}  // namespace gaitd_runs
