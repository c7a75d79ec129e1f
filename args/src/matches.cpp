/*
 * Stores the values of a command level by argument id, plus the chosen subcommand, whose own
 * matches hang below in the same form.
 */
#include "args/matches.hpp"

namespace args {

bool Matches::given(std::string_view id) const {
  auto found = values_.find(id);
  // An entry filled from a default exists but does not count as given.
  return found != values_.end() && !found->second.from_default;
}

void Matches::add(const std::string& id, std::any value, bool from_default) {
  Entry& entry = values_[id];
  entry.values.push_back(std::move(value));
  entry.from_default = from_default;
}

Matches& Matches::choose(const std::string& name) {
  // Choosing again replaces the earlier subtree, so references to it must not be kept.
  sub_name_ = name;
  sub_ = std::make_shared<Matches>();
  return *sub_;
}

}  // namespace args
