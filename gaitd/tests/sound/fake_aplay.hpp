#pragma once
// A fake `aplay` first on PATH for one test: each run records its arguments
// and its standard input under the folder, in the order the runs began.
// `linger` makes it sleep instead of reading its input; `fail` makes it exit
// at once with status 1; `remove` takes it off PATH altogether.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/eventually.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd::sound::testing_peer {

using ::testing::eventually;

inline constexpr std::string_view SCRIPT = R"(#!/bin/sh
d="$FAKE_APLAY_DIR"
printf '%s\0' "$@" > "$d/$$.argv"
while read -r k v; do case "$k" in SigBlk:|SigIgn:) printf '%s\t%s\n' "$k" "$v";; esac; done < /proc/$$/status > "$d/$$.status"
cut -d' ' -f41 /proc/$$/stat >> "$d/$$.status"
echo $$ >> "$d/order"
[ -n "$FAKE_APLAY_FAIL" ] && exit 1
[ -n "$FAKE_APLAY_LINGER" ] && exec sleep "$FAKE_APLAY_LINGER"
exec cat > "$d/$$.stdin"
)";

// The device the players under test are given.
inline constexpr const char* DEVICE = "plughw:aic3104";

// The process has ended and been reaped.
inline bool gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

struct AplayRun {
  pid_t pid = 0;
  std::vector<std::string> argv;
  std::string input;
  // Its blocked and ignored signal masks and its scheduling policy, as it
  // saw them: "SigBlk:\t…\nSigIgn:\t…\n{policy}\n".
  std::string status;
};

// True once `done` holds; false when it still does not after 20 s.
class FakeAplay {
 public:
  FakeAplay() : old_path_(variable("PATH")) {
    const auto script = folder_.write("bin/aplay", SCRIPT);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(runs_);
    ::setenv("FAKE_APLAY_DIR", runs_.c_str(), 1);
    ::setenv("PATH", ((folder_ / "bin").string() + ":" + old_path_.value_or("")).c_str(), 1);
    ::unsetenv("FAKE_APLAY_FAIL");
    ::unsetenv("FAKE_APLAY_LINGER");
  }
  ~FakeAplay() {
    old_path_ ? ::setenv("PATH", old_path_->c_str(), 1) : ::unsetenv("PATH");
    ::unsetenv("FAKE_APLAY_DIR");
    ::unsetenv("FAKE_APLAY_FAIL");
    ::unsetenv("FAKE_APLAY_LINGER");
  }
  FakeAplay(const FakeAplay&) = delete;
  FakeAplay& operator=(const FakeAplay&) = delete;

  void linger(std::string_view seconds) {
    ::setenv("FAKE_APLAY_LINGER", std::string(seconds).c_str(), 1);
  }
  void fail() { ::setenv("FAKE_APLAY_FAIL", "1", 1); }
  void remove() { std::filesystem::remove(folder_ / "bin/aplay"); }

  // The runs so far, oldest first.
  std::vector<AplayRun> runs() const {
    std::vector<AplayRun> runs;
    std::istringstream order(testing::file_text(runs_ / "order"));
    for (std::string pid; std::getline(order, pid);) {
      AplayRun run;
      run.pid = std::stoi(pid);
      std::istringstream argv(testing::file_text(runs_ / (pid + ".argv")));
      for (std::string arg; std::getline(argv, arg, '\0');) run.argv.push_back(arg);
      run.input = testing::file_text(runs_ / (pid + ".stdin"));
      run.status = testing::file_text(runs_ / (pid + ".status"));
      runs.push_back(std::move(run));
    }
    return runs;
  }

 private:
  static std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  testing::TempFolder folder_{"fake-aplay"};
  std::filesystem::path runs_ = folder_ / "runs";
  std::optional<std::string> old_path_;
};

}  // namespace gaitd::sound::testing_peer
