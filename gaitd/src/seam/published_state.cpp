/*
 * Formats the state's line on first use and then reuses it.
 */
#include "gaitd/seam/published_state.hpp"

namespace gaitd {

const std::string& PublishedState::line() const {
  std::call_once(formatted_, [this] { line_ = rpc::robot_state_line(*state_); });
  return line_;
}

}  // namespace gaitd
