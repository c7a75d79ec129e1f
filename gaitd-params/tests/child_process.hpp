#pragma once
// Real peers for the writers' tests: work done in a forked child, the user a
// child drops to, and a look at the kernel's table of waiting lock holders.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace gaitd_params::testing {

inline constexpr uid_t NOBODY = 65534;

// Runs `body` in a forked child and returns the text it returned. The child
// ends with _exit, so nothing of the parent's test state runs twice.
inline std::string in_child(const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string text = body();
    [[maybe_unused]] const ssize_t n = ::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the child died";
  return text;
}

// For the body of `in_child`: the child's process takes the unprivileged
// user's ids; false when it could not.
inline bool become_nobody() {
  return ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
}

// True once a process or thread is seen waiting for an flock on `file`;
// false when `finished` turned true first, i.e. nothing ever waited.
inline bool saw_flock_waiter(const std::filesystem::path& file, const std::atomic<bool>& finished) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (;;) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos)
        return true;
    }
    if (finished) return false;
    std::this_thread::yield();
  }
}

// A child process holding the writers' lock file until `release`.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& lock_file) {
    int locked[2];
    if (::pipe(locked) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(locked[0]);
      ::close(release_[1]);
      const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0666);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      [[maybe_unused]] const ssize_t sent = ::write(locked[1], "L", 1);
      char byte;
      [[maybe_unused]] const ssize_t got = ::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release_[0]);
    char byte = 0;
    holding_ = ::read(locked[0], &byte, 1) == 1;
    ::close(locked[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }

  void release() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace gaitd_params::testing
