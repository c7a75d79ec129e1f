/*
 * Emulates a simulator that answers JSON lines over TCP on the loopback interface, with fifteen
 * joints, and lets a test script individual replies. One thread does the socket work: it polls a
 * wake-up pipe together with either the current connection or the listener, and answers each
 * complete line. Tests change the shared state under the mutex, and the thread picks the changes
 * up at the next request. Only stopping and changes of listening need a byte in the pipe, because
 * they must interrupt the poll.
 */
#include "testing/sim_peer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace testing {

namespace {

// One prepared answer. `line` sends its text in place of the usual reply, `late` sends the usual
// reply after `delay`, and `close` sends its text and then drops the connection.
struct Script {
  enum class Kind { line, late, close } kind = Kind::line;
  std::string line;
  std::chrono::milliseconds delay{};
};

std::string numbers(const std::array<double, 15>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += fmt::format("{}", values[i]);
  }
  return out + "]";
}

// The text of `"name":"value"` in a request line, read with our own few
// rules so that a fault in the body's writer cannot cancel out here.
std::string string_member(const std::string& line, std::string_view name) {
  // In `{"op":"read"}` the name `op` gives `read`. Escapes are not interpreted, the match allows
  // no space around the colon, and a missing member gives an empty string.
  const std::string key = fmt::format("\"{}\":\"", name);
  const auto at = line.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  return line.substr(start, line.find('"', start) - start);
}

// The targets of a write; a null leaves that joint where it is.
void follow_targets(const std::string& line, std::array<double, 15>& positions) {
  const std::string key = "\"targets\":[";
  auto at = line.find(key);
  if (at == std::string::npos) return;
  // Walks the list in step with the joints, so it has to hold fifteen entries. For a list starting
  // `0.5,null,1` the first joint moves to 0.5, the second stays and the third moves to 1.
  const char* p = line.c_str() + at + key.size();
  for (double& position : positions) {
    if (std::string_view(p).starts_with("null")) {
      p += 4;
    } else {
      char* end = nullptr;
      position = std::strtod(p, &end);
      p = end;
    }
    if (*p == ',') ++p;
  }
}

// A send may take only part of the text, so the rest is tried again. MSG_NOSIGNAL turns a vanished
// client into an error instead of a SIGPIPE that would end the test program.
void send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

// The mutex guards what tests and the peer's thread share. The socket descriptors and `pending`
// have no lock: the thread alone uses them while it runs, and the constructor and destructor touch
// them only before its start and after its join.
struct SimPeer::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::array<double, 15> positions{};
  std::optional<std::array<double, 15>> currents;
  // Prepared answers by op, used up in the order they were queued.
  std::map<std::string, std::deque<Script>> scripts;
  std::vector<std::string> received;
  std::vector<std::string> ops;
  bool want_listening = true;
  std::uint64_t requested = 0;  // listening changes asked for
  std::uint64_t applied = 0;    // ... and carried out by the peer's thread
  bool stopping = false;

  std::uint16_t port = 0;
  int listen_fd = -1;
  int conn_fd = -1;
  int wake[2] = {-1, -1};
  std::string pending;  // bytes of the current connection not yet a line
  std::thread thread;

  // The first call binds port 0, which lets the system pick a free port, and then stores that
  // port. Later calls bind the same number, so the address a client was given stays valid;
  // SO_REUSEADDR allows this while old connections still linger in the system.
  void listen_on_port() {
    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 8) != 0) {
      throw std::runtime_error("the simulator peer cannot listen on the loopback interface");
    }
    // Chosen once, before the peer's thread starts; listening again reuses it.
    if (port != 0) return;
    socklen_t length = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
  }

  void drop_connection() {
    if (conn_fd >= 0) ::close(std::exchange(conn_fd, -1));
    // Half a line from the old connection must not be joined to the first bytes of the next.
    pending.clear();
  }

  void stop_listening() {
    drop_connection();
    if (listen_fd >= 0) ::close(std::exchange(listen_fd, -1));
  }

  // Takes the mutex itself, so the caller must not hold it. A write changes the positions before
  // its reply is made, so a read sent after that reply already sees them. Velocities are zero in
  // every reply.
  std::string usual_reply(const std::string& op, const std::string& line) {
    std::lock_guard lock(mutex);
    if (op == "hello") return "{\"protocol\":1}\n";
    if (op == "read") {
      std::string reply = "{\"positions\":" + numbers(positions) +
                          ",\"velocities\":" + numbers(std::array<double, 15>{});
      // The currents are left out of the reply until a test sets them.
      if (currents) reply += ",\"currents_ma\":" + numbers(*currents);
      return reply +
             ",\"imu\":{\"gyro\":[0.0,0.0,0.0],\"gravity\":[0.0,0.0,-1.0],"
             "\"quat\":[1.0,0.0,0.0,0.0]}}\n";
    }
    if (op == "slow") return "{\"volts\":7.4,\"temps_c\":" + numbers(filled(30.0)) + "}\n";
    if (op == "write") follow_targets(line, positions);
    if (op == "write" || op == "gain" || op == "torque") return "{}\n";
    return "{\"error\":\"unknown op\"}\n";
  }

  static std::array<double, 15> filled(double value) {
    std::array<double, 15> values{};
    values.fill(value);
    return values;
  }

  // Waits `delay` unless the peer is told to stop meanwhile.
  void pause_for(std::chrono::milliseconds delay) {
    // The byte is not read from the pipe here, so the main loop still finds it afterwards and acts
    // on it. A change of listening cuts the delay short in the same way.
    pollfd stop{wake[0], POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(delay.count()));
  }

  // False when the connection was closed on purpose.
  bool answer(const std::string& line) {
    const std::string op = string_member(line, "op");
    std::optional<Script> script;
    {
      // The lock covers only the bookkeeping. Sending and pausing happen without it, so a test can
      // call the peer while a reply is held back.
      std::lock_guard lock(mutex);
      // Recorded before anything is sent, so a client that has its reply can rely on the op being
      // in the list.
      ops.push_back(op);
      auto& queue = scripts[op];
      if (!queue.empty()) {
        script = std::move(queue.front());
        queue.pop_front();
      }
    }
    if (script && script->kind == Script::Kind::close) {
      send_all(conn_fd, script->line);
      drop_connection();
      return false;
    }
    // The text goes out exactly as queued, with no newline added, which lets a test send broken or
    // partial lines.
    if (script && script->kind == Script::Kind::line) {
      send_all(conn_fd, script->line);
      return true;
    }
    // A late script and no script both end in the usual reply, made after the pause and so from
    // the state at that time.
    if (script) pause_for(script->delay);
    send_all(conn_fd, usual_reply(op, line));
    return true;
  }

  void read_connection() {
    char chunk[4096];
    const ssize_t got = ::recv(conn_fd, chunk, sizeof chunk, 0);
    // Zero means that the client closed, a negative result that the connection failed; either way
    // the peer goes back to the listener.
    if (got <= 0) {
      drop_connection();
      return;
    }
    {
      std::lock_guard lock(mutex);
      // The last entry belongs to the current connection, because accept_connection adds one for
      // each client it takes.
      received.back().append(chunk, static_cast<std::size_t>(got));
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    // One chunk may hold several requests or only part of one: `{"op":"re` stays in `pending`
    // until `ad"}` and a newline arrive.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // After a scripted close the descriptor and `pending` are gone, so the loop must not go on.
      if (!answer(line)) return;
    }
  }

  void accept_connection() {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    conn_fd = fd;
    std::lock_guard lock(mutex);
    received.emplace_back();
  }

  // Applies listening changes the test asked for; false once told to stop.
  bool take_requests() {
    char drained[16];
    // The pipe does not block, so reading stops at a short or failed read. The number of bytes has
    // no meaning; the fields under the mutex say what is wanted.
    while (::read(wake[0], drained, sizeof drained) == sizeof drained) {
    }
    std::unique_lock lock(mutex);
    if (stopping) return false;
    if (applied != requested) {
      const bool listen = want_listening;
      lock.unlock();
      if (listen && listen_fd < 0) listen_on_port();
      if (!listen) stop_listening();
      lock.lock();
      applied = requested;
      changed.notify_all();
    }
    return true;
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
      // While a client is connected the listener is not polled, so further clients wait in its
      // backlog. With neither open the descriptor is -1, which poll ignores, and only the pipe can
      // wake the thread.
      fds[1].fd = conn_fd >= 0 ? conn_fd : listen_fd;
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) {
        if (!take_requests()) return;
        // The descriptors may just have been closed or replaced, so the results of this poll are
        // stale.
        continue;
      }
      if (fds[1].revents == 0) continue;
      if (conn_fd >= 0) {
        read_connection();
      } else {
        accept_connection();
      }
    }
  }
};

// The pipe and the port are ready before the thread starts. The thread gets a plain pointer to the
// state, which stays valid because the destructor joins it.
SimPeer::SimPeer() : state_(std::make_shared<State>()) {
  if (::pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("the simulator peer cannot make its wake-up pipe");
  }
  state_->listen_on_port();
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

// The flag is set before the byte is written, so the woken thread is sure to see it. The sockets
// and the pipe are closed only after the join.
SimPeer::~SimPeer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  const char byte = 0;
  (void)!::write(state_->wake[1], &byte, 1);
  state_->thread.join();
  state_->stop_listening();
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

std::string SimPeer::addr() const {
  std::lock_guard lock(state_->mutex);
  return fmt::format("127.0.0.1:{}", state_->port);
}

void SimPeer::set_positions(const std::array<double, 15>& positions) {
  std::lock_guard lock(state_->mutex);
  state_->positions = positions;
}

std::array<double, 15> SimPeer::positions() const {
  std::lock_guard lock(state_->mutex);
  return state_->positions;
}

void SimPeer::set_currents(const std::array<double, 15>& currents) {
  std::lock_guard lock(state_->mutex);
  state_->currents = currents;
}

void SimPeer::reply_next(const std::string& op, std::string line) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[op].push_back({Script::Kind::line, std::move(line), {}});
}

void SimPeer::reply_late(const std::string& op, std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[op].push_back({Script::Kind::late, {}, delay});
}

void SimPeer::close_on(const std::string& op, std::string first) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[op].push_back({Script::Kind::close, std::move(first), {}});
}

namespace {
void change_listening(SimPeer::State& state, bool listen) {
  std::unique_lock lock(state.mutex);
  state.want_listening = listen;
  const std::uint64_t wanted = ++state.requested;
  const char byte = 0;
  (void)!::write(state.wake[1], &byte, 1);
  // Waiting releases the mutex, which the peer's thread needs to carry out the request. On return
  // the socket has really been closed or opened: if this was request 3, the wait lasts until
  // `applied` reaches 3.
  state.changed.wait(lock, [&] { return state.applied >= wanted; });
}
}  // namespace

void SimPeer::stop_listening() {
  change_listening(*state_, false);
}

void SimPeer::listen_again() {
  change_listening(*state_, true);
}

// Counts every connection accepted so far, including those that have ended.
std::size_t SimPeer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->received.size();
}

// The raw bytes of one connection, numbered from 0 in order of acceptance; an index not reached
// yet gives an empty string.
std::string SimPeer::received(std::size_t index) const {
  std::lock_guard lock(state_->mutex);
  return index < state_->received.size() ? state_->received[index] : std::string();
}

std::vector<std::string> SimPeer::ops() const {
  std::lock_guard lock(state_->mutex);
  return state_->ops;
}

}  // namespace testing
