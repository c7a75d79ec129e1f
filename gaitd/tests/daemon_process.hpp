#pragma once
// The real gaitd program started by a test, with its output collected and its
// exit awaited. Everything it would touch of the machine is pointed into the
// test's folder through its options and ZORL_RUNTIME_DIR.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

extern char** environ;

namespace gaitd_test {

class DaemonProcess {
 public:
  using Env = std::map<std::string, std::optional<std::string>>;

  // The runtime folder inside `dir`, plain output, the default log filter.
  static Env isolated_env(const std::filesystem::path& dir) {
    return {{"ZORL_RUNTIME_DIR", (dir / "runtime").string()},
            {"NO_COLOR", "1"},
            {"SPDLOG_LEVEL", std::nullopt}};
  }

  // `env` entries replace or add to the test's environment; an entry without
  // a value is removed. With `pty` the output goes to a pseudo-terminal.
  DaemonProcess(const std::vector<std::string>& args, const Env& env, bool pty = false) {
    int read_end = -1;
    int write_end = -1;
    if (pty) {
      if (::openpty(&read_end, &write_end, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return;
      }
    } else {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
      }
      read_end = ends[0];
      write_end = ends[1];
    }
    // Other programs the test starts must not keep this output open.
    ::fcntl(read_end, F_SETFD, FD_CLOEXEC);
    ::fcntl(write_end, F_SETFD, FD_CLOEXEC);

    std::vector<std::string> words{GAITD_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text(*entry);
      const auto equals = text.find('=');
      if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : env) {
      if (value) {
        merged[key] = *value;
      } else {
        merged.erase(key);
      }
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end, STDERR_FILENO);
    const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(write_end);
    if (failed != 0) {
      ADD_FAILURE() << "cannot start " << GAITD_EXE;
      ::close(read_end);
      pid_ = -1;
      return;
    }
    reader_ = std::thread([this, read_end] { read_output(read_end); });
  }

  ~DaemonProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait_exit();
    }
    if (reader_.joinable()) reader_.join();
  }

  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // Waits until the output holds `text`; false when the output ended (or
  // `limit`, a guard against a hung program, passed) first.
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      return output_.find(text) != std::string::npos || closed_;
    }) && output_.find(text) != std::string::npos;
  }

  // The exit status, 128 + n after signal n; -1 when it did not end in time.
  int wait_exit(std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (reader_.joinable()) reader_.join();
    return *status_;
  }

  void signal(int number) { ::kill(pid_, number); }

  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // The lines that hold every one of `parts`.
  std::vector<std::string> lines_with(std::initializer_list<std::string> parts) const {
    std::vector<std::string> found;
    const std::string all = output();
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      bool every = true;
      for (const auto& part : parts) every = every && line.find(part) != std::string::npos;
      if (every) found.push_back(line);
      start = end + 1;
    }
    return found;
  }

 private:
  void read_output(int fd) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      // A pseudo-terminal reports EIO once the program closed its side.
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(got));
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace gaitd_test
