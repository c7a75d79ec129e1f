#pragma once
// What the page holds by number between built-in calls (an image, a menu):
// each value gets an id of its own, never reused in a run, and lives until
// the page closes it or the program ends. Values are kept as the shared
// pointer they were added as (`const T` for one that never changes). The
// table is safe from any thread; what a value allows is its own business.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::shell {

class ResourceTable {
 public:
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    entries_.emplace(++last_, std::move(value));
    return last_;
  }
  // The value `id` holds, or null when there is none of that type.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    const auto* value = std::any_cast<std::shared_ptr<T>>(&it->second);
    return value ? *value : nullptr;
  }
  // False when `id` holds nothing.
  bool close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return entries_.erase(id) == 1;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t last_ = 0;
  std::map<std::uint32_t, std::any> entries_;
};

}  // namespace corvane::shell
