#pragma once
// How the accept loop reports its failures without flooding the log: the
// first failure of an episode (failures with no accepted connection between
// them) is logged at once ("accept failed" with the fields `error` and
// `count`); later ones of the same episode are counted and logged at most
// once a minute, `count` then saying how many failures the line stands for.
//
// Owned by the accept loop; one thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "zorl/clock.hpp"

namespace gaitd {

inline constexpr zorl::Duration kAcceptFailureLogInterval = std::chrono::minutes(1);

class AcceptFailureLog {
 public:
  explicit AcceptFailureLog(const zorl::Clock& clock) : clock_(clock) {}

  void failed(std::string_view error);
  // A connection was accepted: the episode, if any, is over.
  void accepted() { in_episode_ = false; }

 private:
  const zorl::Clock& clock_;
  std::optional<zorl::Instant> last_line_;
  std::uint64_t unlogged_ = 0;
  bool in_episode_ = false;
};

}  // namespace gaitd
