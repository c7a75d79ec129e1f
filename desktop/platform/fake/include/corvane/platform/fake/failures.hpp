#pragma once
// Failure injection for the fakes: an operation named here fails with the
// given text (every time, until cleared). Any thread.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "corvane/error.hpp"

namespace corvane::platform::fake {

class Failures {
 public:
  void set(const std::string& operation, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[operation] = std::move(text);
  }
  void clear(const std::string& operation) {
    std::lock_guard lock(mutex_);
    texts_.erase(operation);
  }
  // Success unless `operation` was told to fail.
  Result<void> check(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    if (const auto it = texts_.find(operation); it != texts_.end()) return corvane::fail(it->second);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> texts_;
};

}  // namespace corvane::platform::fake
