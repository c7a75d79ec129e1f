#pragma once
// The raw codec: the values of the raw telemetry stream as tagged
// little-endian bytes, so that a per-cycle record of several kilobytes is
// written without formatting a number and read without parsing text.
//
// A value is one tag byte and its body, with no filler anywhere:
//   0 null, 1 false, 2 true (no body);
//   3 signed and 4 unsigned integer (8 bytes), 5 float (its 8-byte IEEE pattern);
//   6 text (u32 byte length, then the UTF-8 bytes);
//   7 array (u32 count, then the values);
//   8 object (u32 count, then per member the key as a bare text body and the value).
// Integers are 64 bits on the wire whatever their width in memory. Counts go
// in as placeholders and are patched when their container closes, so a
// record is written in one pass.
//
// Two ways in give the same bytes. `encode_value` writes a JSON tree as it
// stands: members in its (ascending) key order, a non-negative integer as
// tag 4, a negative one as tag 3, every other number as tag 5, and a float
// that is not finite as null, as in JSON text. The typed writers put the
// members of a known record straight into the buffer in the order they are
// called, without building a tree; they write floats bit for bit, NaN and
// infinities included, and signed fields as tag 3 even when not negative.
//
// Failures: "string too long" (a text or key over 4,294,967,295 bytes) and
// "array too long" (an array or object over 4,294,967,295 entries). The first
// one stops the writing: later calls append nothing, what was appended stays
// in the buffer, and the caller drops the whole record.
//
// The buffer belongs to the caller and to one writer at a time; no shared
// state, any thread. While a value is being written the buffer also holds
// spare room past the value; it has its final size when the writing returns.
// Writing allocates only when the buffer grows, which it does geometrically.
#include <json/value.hpp>
#include <zorl/error.hpp>

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace gaitd::raw_codec {

enum class RawTag : std::uint8_t {
  null = 0,
  false_value = 1,
  true_value = 2,
  signed_integer = 3,
  unsigned_integer = 4,
  floating = 5,
  text = 6,
  array = 7,
  object = 8,
};

// The largest length or count a u32 on the wire holds.
inline constexpr std::uint64_t kMaxCount = 0xFFFF'FFFF;

using Vec3 = std::array<double, 3>;  // x, y, z
using Quat = std::array<double, 4>;  // w, x, y, z

// A text body without tag: "string too long", appending nothing, when it
// does not fit a u32 length.
zorl::Result<void> write_str(std::string& out, std::string_view text);
// An object key as a bare text body: a text as it is, a device ID as its
// decimal digits (a negative one with its minus sign). A number never fails.
zorl::Result<void> write_key(std::string& out, std::string_view key);
template <std::integral T>
requires(!std::same_as<T, bool>) void write_key(std::string& out, T id);
// The value's tag and body appended to `out`.
zorl::Result<void> encode_value(std::string& out, const json::Value& value);

class ObjectWriter;
class ArrayWriter;

namespace detail {

// Places `v` little-endian at `at`, whatever the machine's own order.
template <std::unsigned_integral U>
void store_le(char* at, U v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(at, &v, sizeof v);
}

// The buffer of one value being written and the first failure met; every
// writer of the value refers to it, so a failure anywhere stops them all.
// It writes into spare room at the end of the buffer, grown geometrically,
// and cuts the buffer to what was written when done.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), used_(out.size()) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  bool failed() const { return error_.has_value(); }
  void fail(std::string_view text) {
    if (!error_) error_.emplace(std::string(text));
  }
  // Whether the writing goes on with `text`: false once it has failed, or
  // when the text is too long for its length, which fails it.
  bool text_fits(std::string_view text) {
    if (failed()) return false;
    if (text.size() > kMaxCount) {
      fail("string too long");
      return false;
    }
    return true;
  }

  std::size_t size() const { return used_; }
  char* at(std::size_t position) { return out_.data() + position; }
  // Room for `n` more bytes, to be filled at once.
  [[gnu::always_inline]] char* extend(std::size_t n) {
    if (out_.size() - used_ < n) grow(n);
    char* at = out_.data() + used_;
    used_ += n;
    return at;
  }

  void put_tag(RawTag tag) { *extend(1) = static_cast<char>(tag); }
  void put_u32(std::uint32_t v) { store_le(extend(4), v); }
  // Tag and 8-byte body at once: the common case of the per-cycle record.
  void put_tagged(RawTag tag, std::uint64_t bits) {
    char* at = extend(9);
    at[0] = static_cast<char>(tag);
    store_le(at + 1, bits);
  }
  // A text body whose length fits.
  [[gnu::always_inline]] void put_text_body(std::string_view text) {
    char* at = extend(4 + text.size());
    store_le(at, static_cast<std::uint32_t>(text.size()));
    // An empty view may carry a null pointer, which memcpy may not take.
    if (!text.empty()) std::memcpy(at + 4, text.data(), text.size());
  }

  // Cuts the buffer to what was written; the first failure, if any.
  zorl::Result<void> finish();

 private:
  void grow(std::size_t n);

  std::string& out_;
  std::size_t used_;
  std::optional<zorl::Error> error_;
};

void write_number_key(std::string& out, std::int64_t id);
void write_number_key(std::string& out, std::uint64_t id);

}  // namespace detail

// The place of exactly one value: a member after its key, an array element,
// or a whole record. Each call below writes that one value.
class ValueWriter {
 public:
  // Made by the writers below, over the record's sink.
  explicit ValueWriter(detail::Sink& sink) : sink_(sink) {}
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  void null();
  void boolean(bool v);
  // u8 to u64 alike: tag 4, zero-extended.
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) void unsigned_int(T v) {
    put_unsigned(static_cast<std::uint64_t>(v));
  }
  // i32 and the like: tag 3, sign-extended, also when not negative.
  template <std::signed_integral T>
  void signed_int(T v) {
    put_signed(static_cast<std::int64_t>(v));
  }
  void f64(double v);
  void text(std::string_view v);

  // Absent optional values are null (tag 0).
  void optional_text(std::optional<std::string_view> v);
  void optional_f64(std::optional<double> v);
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) void optional_unsigned(const std::optional<T>& v) {
    if (v) {
      unsigned_int(*v);
    } else {
      null();
    }
  }

  void vec3(const Vec3& v);
  void quat(const Quat& q);
  // {"pos": vec3, "quat": quat}.
  void pose(const Vec3& pos, const Quat& quat);
  void f64_list(std::span<const double> values);
  void text_list(std::span<const std::string> values);
  // Bytes as unsigned integers: byte lists and servo ID lists.
  void byte_list(std::span<const std::uint8_t> values);
  // A per-ID map of counters: keys are the decimal IDs in ascending order.
  void id_counts(const std::map<std::uint8_t, std::uint64_t>& counts);
  // A JSON tree through the generic encoder.
  void json(const json::Value& value);

  // `members(ObjectWriter&)` writes the object's members.
  template <class Members>
  void object(Members&& members);
  // `elements(ArrayWriter&)` writes the array's elements.
  template <class Elements>
  void array(Elements&& elements);
  // A block that may be absent (an optional, a pointer): null when it is,
  // else the object that `members(ObjectWriter&, const block&)` writes.
  template <class Block, class Members>
  void optional_object(const Block& block, Members&& members);

 private:
  void put_unsigned(std::uint64_t v);
  void put_signed(std::int64_t v);
  // Tag 7 and the count of a list of `n`; false when the writing has failed
  // or failed here with "array too long".
  bool open_list(std::size_t n);

  detail::Sink& sink_;
};

// An open object or array: tag and placeholder count written, entries
// counted as they come, the count patched by `close`.
class Container {
 public:
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

 protected:
  Container(detail::Sink& sink, RawTag tag);
  // Counts one more entry; false once the writing has failed, or when the
  // count is full, which fails it with "array too long".
  bool count_one();
  void close();

  detail::Sink& sink_;

 private:
  friend class ValueWriter;
  std::size_t count_at_ = 0;
  std::uint32_t count_ = 0;
};

class ObjectWriter : public Container {
 public:
  // The key is written at once; the returned place takes the member's value.
  [[nodiscard]] ValueWriter member(std::string_view key);
  // A member keyed by a device ID, written as its decimal digits.
  template <std::integral T>
  requires(!std::same_as<T, bool>) [[nodiscard]] ValueWriter member(T id) {
    if constexpr (std::is_signed_v<T>) {
      return member_id(static_cast<std::int64_t>(id));
    } else {
      return member_id(static_cast<std::uint64_t>(id));
    }
  }

 private:
  friend class ValueWriter;
  explicit ObjectWriter(detail::Sink& sink) : Container(sink, RawTag::object) {}
  ValueWriter member_id(std::int64_t id);
  ValueWriter member_id(std::uint64_t id);
};

class ArrayWriter : public Container {
 public:
  [[nodiscard]] ValueWriter element() {
    count_one();
    return ValueWriter(sink_);
  }

 private:
  friend class ValueWriter;
  explicit ArrayWriter(detail::Sink& sink) : Container(sink, RawTag::array) {}
};

template <class Members>
void ValueWriter::object(Members&& members) {
  ObjectWriter writer(sink_);
  std::forward<Members>(members)(writer);
  writer.close();
}

template <class Elements>
void ValueWriter::array(Elements&& elements) {
  ArrayWriter writer(sink_);
  std::forward<Elements>(elements)(writer);
  writer.close();
}

template <class Block, class Members>
void ValueWriter::optional_object(const Block& block, Members&& members) {
  if (!block) {
    null();
    return;
  }
  object([&](ObjectWriter& o) { members(o, *block); });
}

// One value appended to `out` by `write_one(ValueWriter&)`, or the first
// failure.
template <class WriteOne>
zorl::Result<void> write_value(std::string& out, WriteOne&& write_one) {
  detail::Sink sink(out);
  ValueWriter writer(sink);
  std::forward<WriteOne>(write_one)(writer);
  return sink.finish();
}

// One object appended to `out` by `members(ObjectWriter&)`: the body of a
// record, or the first failure.
template <class Members>
zorl::Result<void> write_object(std::string& out, Members&& members) {
  return write_value(out, [&](ValueWriter& v) { v.object(std::forward<Members>(members)); });
}

template <std::integral T>
requires(!std::same_as<T, bool>) void write_key(std::string& out, T id) {
  if constexpr (std::is_signed_v<T>) {
    detail::write_number_key(out, static_cast<std::int64_t>(id));
  } else {
    detail::write_number_key(out, static_cast<std::uint64_t>(id));
  }
}

// The per-member path of the per-cycle record, inline so that a record
// writer compiles to stores into its buffer. The key path is forced inline:
// left to itself GCC keeps one copy out of line and copies every constant
// key with a library call of unknown length.

inline void ValueWriter::null() {
  if (!sink_.failed()) sink_.put_tag(RawTag::null);
}

inline void ValueWriter::boolean(bool v) {
  if (!sink_.failed()) sink_.put_tag(v ? RawTag::true_value : RawTag::false_value);
}

inline void ValueWriter::put_unsigned(std::uint64_t v) {
  if (!sink_.failed()) sink_.put_tagged(RawTag::unsigned_integer, v);
}

inline void ValueWriter::put_signed(std::int64_t v) {
  if (!sink_.failed()) sink_.put_tagged(RawTag::signed_integer, static_cast<std::uint64_t>(v));
}

inline void ValueWriter::f64(double v) {
  if (!sink_.failed()) sink_.put_tagged(RawTag::floating, std::bit_cast<std::uint64_t>(v));
}

inline bool Container::count_one() {
  if (sink_.failed()) return false;
  if (count_ == kMaxCount) {
    sink_.fail("array too long");
    return false;
  }
  ++count_;
  return true;
}

[[gnu::always_inline]] inline ValueWriter ObjectWriter::member(std::string_view key) {
  if (count_one() && sink_.text_fits(key)) sink_.put_text_body(key);
  return ValueWriter(sink_);
}

}  // namespace gaitd::raw_codec
