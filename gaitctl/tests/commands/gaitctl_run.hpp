#pragma once
// The gaitctl program run by sh for the tests, its two streams and its exit
// status apart, and what a fake daemon was asked and answered.
#include <gtest/gtest.h>
#include <json/value.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/shell_output.hpp>
#include <testing/temp_folder.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gaitctl_test {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

struct RunOptions {
  std::string before = {};   // run first in the same shell ("cd /x &&", "PATH=... ", "setpriv …")
  std::string input = {};    // standard input
  std::string err_log = {};  // standard error appended to this file instead of kept
};

// `gaitctl <arguments>` as sh reads them (quote what needs it), its two
// streams and its exit status apart. What it would touch of the machine is
// pointed into a folder of its own, as `testing::ProgramProcess` does.
inline ProgramRun gaitctl(const std::string& arguments, const RunOptions& options = {}) {
  testing::TempFolder folder("gaitctl-run");
  const std::string isolated = "export ZORL_RUNTIME_DIR='" + (folder / "runtime").string() +
                               "' NO_COLOR=1; unset SPDLOG_LEVEL; ";
  const std::string in = " <" + folder.write("in", options.input).string();
  const std::string err =
      options.err_log.empty() ? " 2>" + (folder / "err").string() : " 2>>" + options.err_log;
  ProgramRun run;
  const std::string out =
      testing::shell_output(isolated + options.before + " " + GAITCTL_EXE + " " + arguments + in +
                            err + "; echo \"status=$?\"");
  const auto mark = out.rfind("status=");
  if (mark == std::string::npos) {
    ADD_FAILURE() << out;
    return run;
  }
  run.status = std::stoi(out.substr(mark + 7));
  run.out = out.substr(0, mark);
  run.err = testing::file_text(folder / "err");
  return run;
}

// The params of every `method` request the daemon received, compact, in
// order ("none" for a request without any).
inline std::vector<std::string> params_sent(const testing::FakeDaemon& daemon,
                                            std::string_view method) {
  std::vector<std::string> sent;
  for (const std::string& line : daemon.lines()) {
    auto request = rpc::Request::read(line.substr(0, line.size() - 1));
    if (request && request->method == method)
      sent.push_back(request->params ? json::to_string(*request->params) : "none");
  }
  return sent;
}

// The methods received, in order, `hello` left out.
inline std::vector<std::string> methods_sent(const testing::FakeDaemon& daemon) {
  std::vector<std::string> sent;
  for (const std::string& line : daemon.lines()) {
    auto request = rpc::Request::read(line.substr(0, line.size() - 1));
    if (request && request->method != "hello") sent.push_back(request->method);
  }
  return sent;
}

// A reply to `request` whose result is `result_text` exactly as given.
inline std::string result_line(const rpc::Request& request, const std::string& result_text) {
  std::string line = R"({"jsonrpc":"2.0","id":)";
  rpc::Id::write(line, request.id);
  return line + R"(,"result":)" + result_text + "}\n";
}

// A script answering every call with `result_text`, sent as written (its
// members in the order given).
inline testing::FakeDaemon::Script answers(const std::string& result_text) {
  return [result_text](const rpc::Request& request) {
    return testing::FakeDaemon::Answer{result_line(request, result_text)};
  };
}

// One answer after another, the last one repeated.
inline testing::FakeDaemon::Script answers_in_turn(std::vector<std::string> result_texts) {
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [texts = std::move(result_texts), next](const rpc::Request& request) {
    const std::size_t at = std::min(next->fetch_add(1), texts.size() - 1);
    return answers(texts[at])(request);
  };
}

}  // namespace gaitctl_test
