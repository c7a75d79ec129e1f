#pragma once
// The gaitctl program run by sh for the command bodies' tests, its two
// streams and its exit status apart, and what a fake daemon was asked.
#include <gtest/gtest.h>
#include <json/value.hpp>
#include <json/writer.hpp>
#include <rpc/envelope.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/temp_folder.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gaitctl_test {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

// What sh writes on standard output for `command`.
inline std::string sh_output(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start sh for " << command;
    return out;
  }
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

// `arguments` as sh reads them (quote what needs it); `setup` runs first in
// the same shell ("cd /x &&", "setpriv … ").
inline ProgramRun gaitctl(const std::string& arguments, const std::string& setup = "") {
  testing::TempFolder folder("gaitctl-run");
  const std::string err = (folder / "err").string();
  ProgramRun run;
  const std::string out = sh_output(setup + " " + std::string(GAITCTL_EXE) + " " + arguments +
                                    " 2>" + err + "; echo \"status=$?\"");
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

// The params of every `method` request the daemon received, compact, in order.
inline std::vector<std::string> params_sent(const testing::FakeDaemon& daemon,
                                            const std::string& method) {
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

// A script answering every call with `result_text`, sent as written (its
// members in the order given).
inline testing::FakeDaemon::Script answers(const std::string& result_text) {
  return [result_text](const rpc::Request& request) {
    std::string line = R"({"jsonrpc":"2.0","id":)";
    rpc::Id::write(line, request.id);
    line += R"(,"result":)" + result_text + "}\n";
    return testing::FakeDaemon::Answer{line};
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
