/*
 * Keeps sound clips waiting in order of arrival; when the queue is full, a new clip pushes out the
 * oldest, so pushing never fails.
 */
#include "gaitd/loop/sound/clip_queue.hpp"

namespace gaitd::control {

void ClipQueue::push(std::string_view clip) {
  if (clips_.size() == CLIP_QUEUE_CAPACITY) clips_.pop_front();
  clips_.emplace_back(clip);
}

std::optional<std::string> ClipQueue::take_next() {
  if (clips_.empty()) return std::nullopt;
  std::string next = std::move(clips_.front());
  clips_.pop_front();
  return next;
}

std::vector<std::string> ClipQueue::waiting() const {
  return {clips_.begin(), clips_.end()};
}

}  // namespace gaitd::control
