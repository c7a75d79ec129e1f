/*
 * Encodes values into a string as tagged binary data. ValueWriter puts a tag and then the payload;
 * arrays and objects have a 32-bit count after the tag, and object keys are bare text. The writers
 * share one Sink, which keeps the error of a failed write until finish() returns it. Lists of
 * known length write their count at once, while Container leaves a zero and fills it in on
 * close().
 */
#include <gaitd/telemetry/raw_codec.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace gaitd::raw_codec {

namespace {

using detail::Sink;

template <std::integral T>
void put_number_key(Sink& sink, T id) {
  // digits10 is one short of the longest number, and a sign needs one more place. For int64_t this
  // gives 18 + 3 = 21 chars, and the longest value, -9223372036854775808, takes 20.
  char digits[std::numeric_limits<T>::digits10 + 3];
  const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  sink.put_text_body(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <std::integral T>
void write_id(std::string& out, T id) {
  Sink sink(out);
  put_number_key(sink, id);
  (void)sink.finish();  // a number always fits
}

}  // namespace

namespace detail {

void write_number_key(std::string& out, std::int64_t id) {
  write_id(out, id);
}

void write_number_key(std::string& out, std::uint64_t id) {
  write_id(out, id);
}

zorl::Result<void> Sink::finish() {
  // grow() leaves slack behind the used bytes, so the string is cut to its real length here, on
  // failure too.
  out_.resize(used_);
  if (error_) return std::unexpected(std::move(*error_));
  return {};
}

void Sink::grow(std::size_t n) {
  // At least doubling keeps reallocations rare. With a string of 100 bytes, 90 used and 20 wanted,
  // this is max(110, 264) = 264.
  out_.resize(std::max(used_ + n, 2 * out_.size() + 64));
}

}  // namespace detail

zorl::Result<void> write_str(std::string& out, std::string_view text) {
  Sink sink(out);
  if (sink.text_fits(text)) sink.put_text_body(text);
  return sink.finish();
}

zorl::Result<void> write_key(std::string& out, std::string_view key) {
  return write_str(out, key);
}

zorl::Result<void> encode_value(std::string& out, const json::Value& value) {
  return write_value(out, [&](ValueWriter& v) { v.json(value); });
}

void ValueWriter::text(std::string_view v) {
  if (!sink_.text_fits(v)) return;
  sink_.put_tag(RawTag::text);
  sink_.put_text_body(v);
}

void ValueWriter::optional_text(std::optional<std::string_view> v) {
  if (v) {
    text(*v);
  } else {
    null();
  }
}

void ValueWriter::optional_f64(std::optional<double> v) {
  if (v) {
    f64(*v);
  } else {
    null();
  }
}

void ValueWriter::vec3(const Vec3& v) {
  f64_list(v);
}

void ValueWriter::quat(const Quat& q) {
  f64_list(q);
}

void ValueWriter::pose(const Vec3& pos, const Quat& quat) {
  object([&](ObjectWriter& o) {
    o.member("pos").vec3(pos);
    o.member("quat").quat(quat);
  });
}

// On true the count is already written, so the caller must follow with exactly n elements; on
// false it must write nothing.
bool ValueWriter::open_list(std::size_t n) {
  if (sink_.failed()) return false;
  if (n > kMaxCount) {
    sink_.fail("array too long");
    return false;
  }
  sink_.put_tag(RawTag::array);
  sink_.put_u32(static_cast<std::uint32_t>(n));
  return true;
}

void ValueWriter::f64_list(std::span<const double> values) {
  if (!open_list(values.size())) return;
  // The bits go out unchanged, so NaN and infinity survive here, whereas json() turns them into
  // null.
  for (double v : values) sink_.put_tagged(RawTag::floating, std::bit_cast<std::uint64_t>(v));
}

void ValueWriter::text_list(std::span<const std::string> values) {
  if (!open_list(values.size())) return;
  for (const std::string& v : values) text(v);
}

void ValueWriter::byte_list(std::span<const std::uint8_t> values) {
  if (!open_list(values.size())) return;
  for (std::uint8_t v : values) sink_.put_tagged(RawTag::unsigned_integer, v);
}

void ValueWriter::id_counts(const std::map<std::uint8_t, std::uint64_t>& counts) {
  if (sink_.failed()) return;
  sink_.put_tag(RawTag::object);
  // The count needs no limit check: a uint8_t key allows at most 256 entries.
  sink_.put_u32(static_cast<std::uint32_t>(counts.size()));
  for (const auto& [id, count] : counts) {
    put_number_key(sink_, id);
    sink_.put_tagged(RawTag::unsigned_integer, count);
  }
}

void ValueWriter::json(const json::Value& value) {
  using Kind = json::Value::Kind;
  switch (value.kind()) {
    case Kind::null:
      return null();
    case Kind::boolean:
      return boolean(value.as_bool());
    case Kind::unsigned_integer:
      return put_unsigned(value.as_unsigned());
    case Kind::signed_integer:
      return put_signed(value.as_signed());
    case Kind::floating: {
      // JSON has no NaN or infinity: the tree means null, as its text does.
      const double v = value.as_float();
      return std::isfinite(v) ? f64(v) : null();
    }
    case Kind::string:
      return text(value.as_string());
    case Kind::array:
      return array([&](ArrayWriter& a) {
        for (const json::Value& element : value.as_array()) a.element().json(element);
      });
    case Kind::object:
      return object([&](ObjectWriter& o) {
        for (const auto& [key, member] : value.as_object()) o.member(key).json(member);
      });
  }
}

Container::Container(detail::Sink& sink, RawTag tag) : sink_(sink) {
  if (sink_.failed()) return;
  sink_.put_tag(tag);
  // An offset, not a pointer, since the string may move when it grows before close() comes back to
  // this place.
  count_at_ = sink_.size();
  sink_.put_u32(0);
}

void Container::close() {
  // After two members the placeholder zero becomes 2. On a failed sink there may be no placeholder
  // to fill.
  if (!sink_.failed()) detail::store_le(sink_.at(count_at_), count_);
}

ValueWriter ObjectWriter::member_id(std::int64_t id) {
  // If the count is refused no key is written, yet the caller still gets a writer on the same
  // sink.
  if (count_one()) put_number_key(sink_, id);
  return ValueWriter(sink_);
}

ValueWriter ObjectWriter::member_id(std::uint64_t id) {
  if (count_one()) put_number_key(sink_, id);
  return ValueWriter(sink_);
}

}  // namespace gaitd::raw_codec
