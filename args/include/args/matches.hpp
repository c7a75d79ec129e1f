#pragma once
// What a parsed command line holds: per command of the chosen path, the
// values of its arguments by id (defaults included) and the chosen
// subcommand. Global arguments are held by the command that defines them.
//
// Plain value; read from any thread.
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace args {

class Matches {
 public:
  // Whether the argument was given or has a default.
  bool contains(std::string_view id) const { return values_.contains(std::string(id)); }
  // Whether it was given on the command line, not defaulted.
  bool given(std::string_view id) const;
  // A flag: given or not.
  bool flag(std::string_view id) const { return given(id); }

  // The first value, when present and of type T.
  template <class T>
  std::optional<T> get(std::string_view id) const {
    auto found = values_.find(std::string(id));
    if (found == values_.end() || found->second.values.empty()) return std::nullopt;
    const T* value = std::any_cast<T>(&found->second.values.front());
    if (value == nullptr) return std::nullopt;
    return *value;
  }
  // Every value, in the order given; empty when absent.
  template <class T>
  std::vector<T> get_all(std::string_view id) const {
    std::vector<T> out;
    auto found = values_.find(std::string(id));
    if (found == values_.end()) return out;
    for (const std::any& value : found->second.values)
      if (const T* typed = std::any_cast<T>(&value)) out.push_back(*typed);
    return out;
  }

  // The chosen subcommand's name and matches; nullptr when none was chosen.
  const std::string* subcommand_name() const { return sub_ ? &sub_name_ : nullptr; }
  const Matches* subcommand() const { return sub_.get(); }

  // For the parser.
  void add(const std::string& id, std::any value, bool from_default);
  Matches& choose(const std::string& name);

 private:
  struct Entry {
    std::vector<std::any> values;
    bool from_default = false;
  };
  std::map<std::string, Entry, std::less<>> values_;
  std::string sub_name_;
  std::shared_ptr<Matches> sub_;
};

}  // namespace args
