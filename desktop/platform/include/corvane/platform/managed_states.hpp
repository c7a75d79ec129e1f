#pragma once
// One shared value per type, registered before the event loop starts and
// looked up by type afterwards. Registration happens on the main thread before
// any other thread exists; lookups are safe from any thread after that.
//
// A type names itself with `static constexpr std::string_view state_name`,
// so that registering it twice can say which type it was.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "corvane/error.hpp"

namespace corvane::platform {

class ManagedStates {
 public:
  template <class T>
  Result<void> manage(std::shared_ptr<T> value) {
    if (!states_.emplace(std::type_index(typeid(T)), std::move(value)).second)
      return corvane::fail("state for type '" + std::string(T::state_name) +
                           "' is already being managed");
    return {};
  }

  // Nothing when the type was never registered.
  template <class T>
  std::shared_ptr<T> find() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  std::map<std::type_index, std::any> states_;
};

}  // namespace corvane::platform
