#pragma once
// A real program of the robot family (gaitd, gaitctl) started by a test, with
// its output collected and its exit awaited. Everything it would touch of the
// machine is pointed into the test's folder through its options and
// ZORL_RUNTIME_DIR (see `isolated_env`).
//
// Standard output and standard error go to one pipe, or with `pty` to a
// pseudo-terminal, so the program sees a terminal as an operator's shell
// would give it. A thread of the object reads the output; every method may
// be called from the test thread while the program runs. A program still
// running when the object goes is killed.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing {

class ProgramProcess {
 public:
  // Entries replace or add to the test's own environment; an entry without a
  // value is removed.
  using Env = std::map<std::string, std::optional<std::string>>;

  // The runtime folder inside `dir`, plain output, the default log filter.
  static Env isolated_env(const std::filesystem::path& dir);

  // Starts `program` with `args`; failing to start fails the current test.
  ProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const Env& env, bool pty = false);
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // Waits until the output holds `text`; false when the output ended (or
  // `limit`, a guard against a hung program, passed) first.
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30));
  // The exit status, 128 + n after signal n; -1 when it did not end in time.
  int wait_exit(std::chrono::seconds limit = std::chrono::seconds(30));
  void signal(int number);

  std::string output() const;
  // The lines of the output that hold every one of `parts`.
  std::vector<std::string> lines_with(std::initializer_list<std::string> parts) const;

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace testing
