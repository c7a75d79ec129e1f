/*
 * Starts a program with posix_spawn and collects its standard output and standard error through
 * one pipe or pseudo-terminal, so that a test can wait for text, pick out lines and get the exit
 * status. The constructor spawns the child and hands the read end to a thread, which appends each
 * chunk to the shared output under the mutex and wakes waiters. Waiting for exit reaps the child
 * and then joins that thread, so output read after a successful wait is complete.
 */
#include "testing/program_process.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace testing {

namespace {

// The test's environment with `env` applied, as posix_spawn takes it.
std::vector<std::string> environment_with(const ProgramProcess::Env& env) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splitting at the first '=' keeps later ones in the value: `A=b=c` becomes key `A` with value
    // `b=c`.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : env) {
    // An entry without a value removes the variable, which differs from setting it to an empty
    // string.
    if (value) {
      merged[key] = *value;
    } else {
      merged.erase(key);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
  return entries;
}

// The pointers refer to the characters inside `words`, so that vector must outlive them and stay
// unchanged. The closing null is how posix_spawn finds the end of argv and envp.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramProcess::Env ProgramProcess::isolated_env(const std::filesystem::path& dir) {
  return {{"ZORL_RUNTIME_DIR", (dir / "runtime").string()},
          {"NO_COLOR", "1"},
          {"SPDLOG_LEVEL", std::nullopt}};
}

ProgramProcess::ProgramProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& args, const Env& env, bool pty) {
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

  // The program's path serves both as argv[0] and as the file to start; posix_spawn does not
  // search PATH.
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  auto argv = pointers_to(words);
  auto entries = environment_with(env);
  auto envp = pointers_to(entries);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so the child keeps descriptors 1 and 2
  // while the original write end closes at exec.
  posix_spawn_file_actions_adddup2(&actions, write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end, STDERR_FILENO);
  // posix_spawn returns the error number itself instead of setting errno, so anything but zero is
  // a failure.
  const int failed = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(write_end);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << program;
    ::close(read_end);
    // With -1 here, wait_exit returns at once and the destructor does not try to kill anything.
    pid_ = -1;
    return;
  }
  // The parent's write end is closed by now, so the reader meets the end of the output once the
  // child's side has let go of it.
  reader_ = std::thread([this, read_end] { read_output(read_end); });
}

ProgramProcess::~ProgramProcess() {
  // A child that was already reaped must not be signalled, since its process id may belong to
  // another process by then.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait_exit();
  }
  if (reader_.joinable()) reader_.join();
}

// Searches everything printed since the start, so text that came before the call counts at once.
// The end of the output also ends the wait, and the second search then tells whether the text was
// found or the program merely finished.
bool ProgramProcess::wait_for(const std::string& text, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return output_.find(text) != std::string::npos || closed_;
  }) && output_.find(text) != std::string::npos;
}

// Polls every 10 ms, because waitpid has no time limit of its own. A child can be reaped only
// once, so the status is kept for later calls. Returns -1 when the program never started or is
// still running at the deadline.
int ProgramProcess::wait_exit(std::chrono::seconds limit) {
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
  // A death by signal is reported as shells do it: SIGKILL, number 9, gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  if (reader_.joinable()) reader_.join();
  return *status_;
}

void ProgramProcess::signal(int number) {
  ::kill(pid_, number);
}

std::string ProgramProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

// Returns the lines that contain all of `parts`, in any order within the line. A last line without
// a newline counts too, and an empty list of parts matches every line.
std::vector<std::string> ProgramProcess::lines_with(
    std::initializer_list<std::string> parts) const {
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

// Runs on the reader thread and owns `fd`. The blocking read happens outside the lock, so tests
// can look at the output while the program is quiet.
void ProgramProcess::read_output(int fd) {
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

}  // namespace testing
