#pragma once
// A simulator on the loopback interface (127.0.0.1 only) that speaks the
// simulated body's line protocol, for tests of that body and of the loop
// over it. It serves one connection at a time on a thread of its own.
//
// By default it plays a perfect robot: hello answers protocol 1, a read
// reports `positions` (which follow every accepted write), zero velocities,
// a level and still IMU and no currents, acks carry no error, and slow reads
// report 7.4 V and 30 °C. A test scripts the next reply to an op: another
// line (sent as given, so it may be anything), a reply held back for a while,
// or a closed connection instead. It records every byte received, per
// connection, and counts connections.
//
// The client's calls are synchronous, so once one returns the peer has
// recorded its request. Every method may be called from the test thread
// while the peer runs.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testing {

class SimPeer {
 public:
  SimPeer();
  ~SimPeer();
  SimPeer(const SimPeer&) = delete;
  SimPeer& operator=(const SimPeer&) = delete;

  // "127.0.0.1:<port>".
  std::string addr() const;

  // --- the robot it plays ---
  void set_positions(const std::array<double, 15>& positions);
  std::array<double, 15> positions() const;
  // Reads carry these currents from now on.
  void set_currents(const std::array<double, 15>& currents);

  // --- scripts, each for the next request of `op` ---
  // The line is sent as given; add the line feed yourself.
  void reply_next(const std::string& op, std::string line);
  // The usual reply, but only after `delay`.
  void reply_late(const std::string& op, std::chrono::milliseconds delay);
  // The connection is closed instead of answering, after `first` is sent.
  void close_on(const std::string& op, std::string first = {});

  // --- the simulator coming and going ---
  // Stops listening and drops the connection: connections are refused.
  void stop_listening();
  // Listens again on the same port.
  void listen_again();

  // --- what happened ---
  std::size_t connections() const;
  // Every byte received on connection `index` (0 the first).
  std::string received(std::size_t index) const;
  // The ops of every request, in order, across connections.
  std::vector<std::string> ops() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace testing
