#pragma once
// One generic JSON value. Numbers keep their kind: a non-negative integer is
// unsigned, a negative integer signed, anything with a fraction or an exponent
// (and "-0") a float. An object keeps its members in ascending byte order of
// their names, whatever order they were inserted in, one member per name.
//
// Plain data: copy it to share it between threads. Containers keep their
// items as storage.hpp says.
#include <json/storage.hpp>

#include <compare>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value, detail::ItemAllocator<Value>>;

namespace detail {
struct Tape;
}

class Object {
 public:
  using Entry = std::pair<std::string, Value>;
  using Entries = std::vector<Entry, detail::ItemAllocator<Entry>>;
  using const_iterator = Entries::const_iterator;
  using iterator = Entries::iterator;

  Object() = default;
  Object(std::initializer_list<Entry> entries);

  // Sets a member, replacing one of the same name.
  Value& insert_or_assign(std::string name, Value value);
  // The member of that name, inserted as null when absent.
  Value& operator[](std::string_view name);
  const Value* find(std::string_view name) const;
  Value* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  bool erase(std::string_view name);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

  // Takes members in any order; for a name given twice the last one stays.
  static Object from_unsorted(Entries entries);

  bool operator==(const Object& other) const;

 private:
  // The reader builds an object's members in place, already in order.
  friend struct detail::Tape;
  Entries entries_;
};

class Value {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,
    signed_integer,  // always negative
    floating,
    string,
    array,
    object,
  };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : data_(v) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Value(T v) : data_(integer(v)) {}
  Value(double v) : data_(v) {}
  Value(float v) : data_(static_cast<double>(v)) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(std::string_view v) : data_(std::in_place_type<std::string>, v) {}
  Value(const char* v) : data_(std::in_place_type<std::string>, v) {}
  Value(Array v) : data_(std::move(v)) {}
  Value(Object v) : data_(std::move(v)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_integer() const {
    return kind() == Kind::unsigned_integer || kind() == Kind::signed_integer;
  }
  bool is_number() const { return is_integer() || kind() == Kind::floating; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Checked accessors: nullptr when the value is of another kind.
  const bool* if_bool() const { return std::get_if<bool>(&data_); }
  const std::uint64_t* if_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* if_signed() const { return std::get_if<std::int64_t>(&data_); }
  const double* if_float() const { return std::get_if<double>(&data_); }
  const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  const Array* if_array() const { return std::get_if<Array>(&data_); }
  Array* if_array() { return std::get_if<Array>(&data_); }
  const Object* if_object() const { return std::get_if<Object>(&data_); }
  Object* if_object() { return std::get_if<Object>(&data_); }

  // Unchecked accessors: the value must be of that kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  // Any number as a double.
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  bool operator==(const Value& other) const { return data_ == other.data_; }

 private:
  using Data = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;

  template <std::integral T>
  static Data integer(T v) {
    if constexpr (std::is_signed_v<T>) {
      if (v < 0) return Data(std::in_place_type<std::int64_t>, v);
    }
    return Data(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(v));
  }

  Data data_;
};

}  // namespace json
