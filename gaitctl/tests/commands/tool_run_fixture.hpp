#pragma once
// Runs the gaitctl program as an operator's shell would, its two streams and
// exit status kept apart, and reads what a stand-in daemon was sent.
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <testing/fake_daemon.hpp>
#include <testing/shell_output.hpp>
#include <testing/temp_folder.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tool_run {

struct Run {
  std::string out;
  std::string err;
  int status = -1;
};

// `gaitctl <arguments>` with `input` on its standard input; `before` is put
// in front of the command by sh (variable assignments such as "PATH=...").
// With `err_log`, standard error is appended to that file instead of kept.
inline Run gaitctl(const std::string& arguments, std::string_view input = "",
                   const std::string& before = "", const std::string& err_log = "") {
  testing::TempFolder folder("gaitctl-run");
  const std::string in = folder.write("in", input).string();
  const std::string err = err_log.empty() ? " 2>" + (folder / "err").string() : " 2>>" + err_log;
  Run run;
  const std::string out = testing::shell_output(before + " " + GAITCTL_EXE + " " + arguments +
                                                " <" + in + err + "; echo \"status=$?\"");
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

// The params of every request for `method` the daemon got, as compact JSON
// ("absent" when a request had none).
inline std::vector<std::string> params_sent(const testing::FakeDaemon& daemon,
                                            std::string_view method) {
  std::vector<std::string> sent;
  for (const std::string& line : daemon.lines()) {
    auto request = json::parse(line);
    if (!request || !request->is_object()) continue;
    const json::Value* name = request->as_object().find("method");
    if (name == nullptr || !name->is_string() || name->as_string() != method) continue;
    const json::Value* params = request->as_object().find("params");
    sent.push_back(params ? json::to_string(*params) : "absent");
  }
  return sent;
}

// A script answering with the result written as JSON text.
inline testing::FakeDaemon::Script answers(std::string_view result) {
  auto value = json::parse(result);
  EXPECT_TRUE(value) << result;
  return testing::FakeDaemon::result(value ? *value : json::Value());
}

}  // namespace tool_run
