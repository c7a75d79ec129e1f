#pragma once
// Clips the loop wants heard one after another. Starting a clip stops the one
// still playing, so two clips asked in the same tick would cut the first off;
// the sound step instead takes the next clip only once the one before has
// ended.
//
// Plain state owned by the control loop; control thread only. At most
// CLIP_QUEUE_CAPACITY clips wait: a push onto a full queue drops the oldest.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaitd::control {

inline constexpr std::size_t CLIP_QUEUE_CAPACITY = 8;

class ClipQueue {
 public:
  void push(std::string_view clip);
  // The oldest waiting clip, taken out; none when nothing waits.
  std::optional<std::string> take_next();
  // The waiting clips, oldest first.
  std::vector<std::string> waiting() const;

 private:
  std::deque<std::string> clips_;
};

}  // namespace gaitd::control
