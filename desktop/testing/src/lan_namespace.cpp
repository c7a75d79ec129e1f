/*
 * Builds a small two-ended network on one machine: a veth pair with one end in the caller's
 * network namespace and the other in a namespace owned by a worker thread. The worker unshares its
 * namespace, reports the result, then executes jobs queued by run(), so whatever a job opens or
 * configures belongs to the far side. create() waits for that report before it moves the link, and
 * returns only after datagrams have crossed both ways. The mutex and condition variable guard the
 * report, the job queue and the stop flag.
 */
#include "corvane/testing/lan_namespace.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <vector>

extern char** environ;

namespace corvane::testing {
namespace {

// Runs `ip` with these arguments in the calling thread's namespace (a child
// starts in its parent thread's namespaces); true when it succeeded.
bool ip(std::vector<std::string> args) {
  args.insert(args.begin(), "ip");
  // The pointers refer into `args`, which must not change from here until the child is spawned;
  // the null ends the list as exec expects.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Result<std::unique_ptr<LanNamespace>> LanNamespace::create() {
  std::unique_ptr<LanNamespace> lan(new LanNamespace());
  const int pid = getpid();
  lan->host_link_ = "cvh" + std::to_string(pid);
  lan->peer_link_ = "cvp" + std::to_string(pid);
  const std::string subnet = "10." + std::to_string((pid >> 8) & 255) + "." + std::to_string(pid & 255) + ".";
  lan->host_address_ = subnet + "1";
  lan->peer_address_ = subnet + "2";
  lan->thread_ = std::thread([raw = lan.get()] { raw->serve(); });
  {
    std::unique_lock lock(lan->mutex_);
    // A negative value means the worker has not reported yet; 0 is success and a positive value is
    // its errno.
    lan->changed_.wait(lock, [&] { return lan->unshared_ >= 0; });
  }
  if (lan->unshared_ != 0)
    return corvane::fail(lan->unshared_ == EPERM ? "not permitted" : std::strerror(lan->unshared_));
  // Order matters: the pair must exist before one end can move, and the move needs the worker's
  // thread id to name its namespace. After that the peer link can be configured only from inside,
  // through run(). An early return destroys `lan`, whose destructor removes the link and joins the
  // worker.
  const bool made = ip({"link", "add", lan->host_link_, "type", "veth", "peer", "name", lan->peer_link_}) &&
                    ip({"link", "set", lan->peer_link_, "netns", std::to_string(lan->thread_id_)}) &&
                    ip({"addr", "add", lan->host_address_ + "/24", "dev", lan->host_link_}) &&
                    ip({"link", "set", lan->host_link_, "up"});
  const bool inside = made && lan->run([&] {
    return ip({"addr", "add", lan->peer_address_ + "/24", "dev", lan->peer_link_}) &&
           ip({"link", "set", lan->peer_link_, "up"}) && ip({"link", "set", "lo", "up"});
  });
  if (!inside) return corvane::fail("cannot set up the veth pair");
  if (!lan->carries_traffic()) return corvane::fail("the veth pair carries no traffic");
  return lan;
}

// A socket stays in the namespace it was created in, so the far one is made through run() but can
// then be used from this thread.
bool LanNamespace::carries_traffic() {
  const auto bound = [](const std::string& address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    // The port is left at zero, so the system picks one and address_of() reads it back.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  };
  const int near = bound(host_address_);
  const int far = run([&] { return bound(peer_address_); });
  const auto address_of = [](int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    return at;
  };
  // A fresh link drops what it is given until the system has switched it
  // on: one datagram each way shows that it has.
  const auto passes = [&](int from, int to) {
    const sockaddr_in target = address_of(to);
    sendto(from, "?", 1, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    pollfd ready{to, POLLIN, 0};
    char byte;
    return poll(&ready, 1, 50) == 1 && recv(to, &byte, 1, 0) == 1;
  };
  bool through = false;
  // Each direction waits at most 50 ms, so 400 attempts end after about 40 seconds on a link that
  // never comes up.
  for (int attempt = 0; near >= 0 && far >= 0 && attempt < 400 && !through; ++attempt)
    through = passes(near, far) && passes(far, near);
  for (const int fd : {near, far})
    if (fd >= 0) close(fd);
  return through;
}

LanNamespace::~LanNamespace() {
  ip({"link", "del", host_link_});  // takes the far end with it
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot miss it between checking its condition and going to
    // sleep.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// Runs `work` on the worker thread and waits for its result; an exception thrown there is rethrown
// here. The queued lambda may refer to the local `task` because get() keeps this call waiting for
// it. Calling run() from inside a job would wait forever, as the one worker is busy.
int LanNamespace::run(const std::function<int()>& work) {
  std::packaged_task<int()> task(work);
  auto result = task.get_future();
  {
    std::lock_guard lock(mutex_);
    work_.emplace_back([&task] { task(); });
  }
  changed_.notify_all();
  return result.get();
}

void LanNamespace::serve() {
  // On Linux this moves only the calling thread, so the rest of the process keeps its network.
  const int unshared = unshare(CLONE_NEWNET) == 0 ? 0 : errno;
  {
    std::lock_guard lock(mutex_);
    thread_id_ = gettid();
    unshared_ = unshared;
  }
  changed_.notify_all();
  while (true) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !work_.empty(); });
      // Waking with an empty queue can only mean stop_, so jobs queued before the stop are still
      // run.
      if (work_.empty()) return;
      next = std::move(work_.front());
      work_.pop_front();
    }
    // Called without the lock, so other threads can queue work meanwhile.
    next();
  }
}

}  // namespace corvane::testing
