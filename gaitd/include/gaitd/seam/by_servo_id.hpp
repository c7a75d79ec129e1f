#pragma once
// One value per servo ID, for IDs fixed at creation and kept in ascending
// order: a flat table, so a copy is one allocation however many servos the
// bus has. Entries are changed in place; none is added or removed later.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace gaitd::feetech_read_only {

template <typename Value>
class ByServoId {
 public:
  using Entry = std::pair<std::uint8_t, Value>;

  ByServoId() = default;
  // One default value per distinct ID.
  explicit ByServoId(std::span<const std::uint8_t> ids) {
    std::vector<std::uint8_t> sorted(ids.begin(), ids.end());
    std::ranges::sort(sorted);
    const auto repeated = std::ranges::unique(sorted);
    sorted.erase(repeated.begin(), repeated.end());
    entries_.reserve(sorted.size());
    for (const auto id : sorted) entries_.emplace_back(id, Value{});
  }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }

  bool contains(std::uint8_t id) const { return index_of(id) < entries_.size(); }
  // Throws std::out_of_range when the ID has no entry, as std::map does.
  Value& at(std::uint8_t id) { return entries_.at(index_of(id)).second; }
  const Value& at(std::uint8_t id) const { return entries_.at(index_of(id)).second; }

  bool operator==(const ByServoId&) const = default;

 private:
  // The entry's index, or size() when there is none.
  std::size_t index_of(std::uint8_t id) const {
    const auto found = std::ranges::lower_bound(entries_, id, {}, &Entry::first);
    return found != entries_.end() && found->first == id
               ? static_cast<std::size_t>(found - entries_.begin())
               : entries_.size();
  }

  std::vector<Entry> entries_;
};

}  // namespace gaitd::feetech_read_only
