/*
 * Keeps an Object's members in one sequence sorted by name, so that a lookup is a binary search
 * and an insertion goes in where the search ended. The search gives right answers only while names
 * ascend without repeats; from_unsorted brings entries given in any order into that state.
 */
#include <json/value.hpp>

#include <algorithm>

namespace json {

namespace {

// Gives the first entry whose name is not below `name`, which is either the match or the place to
// insert it. Callers have to test for the end and for equality before using it.
auto lower(Object::Entries& entries, std::string_view name) {
  return std::lower_bound(entries.begin(), entries.end(), name,
                          [](const Object::Entry& e, std::string_view n) { return e.first < n; });
}

}  // namespace

Object::Object(std::initializer_list<Entry> entries) : Object(from_unsorted(Entries(entries))) {}

Value& Object::insert_or_assign(std::string name, Value value) {
  auto it = lower(entries_, name);
  if (it != entries_.end() && it->first == name) {
    it->second = std::move(value);
    return it->second;
  }
  return entries_.emplace(it, std::move(name), std::move(value))->second;
}

// A missing name is added with a null value, so a lookup that must leave the object unchanged goes
// through find.
Value& Object::operator[](std::string_view name) {
  auto it = lower(entries_, name);
  if (it != entries_.end() && it->first == name) return it->second;
  return entries_.emplace(it, std::string(name), Value())->second;
}

const Value* Object::find(std::string_view name) const {
  return const_cast<Object*>(this)->find(name);
}

Value* Object::find(std::string_view name) {
  auto it = lower(entries_, name);
  if (it != entries_.end() && it->first == name) return &it->second;
  return nullptr;
}

bool Object::erase(std::string_view name) {
  auto it = lower(entries_, name);
  if (it == entries_.end() || it->first != name) return false;
  entries_.erase(it);
  return true;
}

Object Object::from_unsorted(Entries entries) {
  Object out;
  auto by_name = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  // The sort has to be stable: equal names must keep the order they were given in for the last one
  // to win below.
  if (!std::is_sorted(entries.begin(), entries.end(), by_name))
    std::stable_sort(entries.begin(), entries.end(), by_name);
  // Of equal names the last one given stays.
  std::size_t kept = 0;
  // Compacts in place, `kept` being the length of the finished front. With a:1, a:2, b:3 the
  // second value overwrites the first, b moves from index 2 to 1, and `kept` ends at 2.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0 && entries[kept - 1].first == entries[i].first) {
      entries[kept - 1].second = std::move(entries[i].second);
    } else {
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
  }
  entries.resize(kept);
  out.entries_ = std::move(entries);
  return out;
}

bool Object::operator==(const Object& other) const {
  return entries_ == other.entries_;
}

double Value::as_number() const {
  switch (kind()) {
    case Kind::unsigned_integer:
      // Integers of magnitude above 2^53 may be rounded here, as a double cannot hold all of them
      // exactly.
      return static_cast<double>(as_unsigned());
    case Kind::signed_integer:
      return static_cast<double>(as_signed());
    default:
      return as_float();
  }
}

}  // namespace json
