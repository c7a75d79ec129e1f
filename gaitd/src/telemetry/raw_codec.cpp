#include <gaitd/telemetry/raw_codec.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace gaitd::raw_codec {

namespace {

constexpr std::string_view kStringTooLong = "string too long";
constexpr std::string_view kArrayTooLong = "array too long";

// Places `v` little-endian at `at`, whatever the machine's own order.
template <std::unsigned_integral U>
void store_le(char* at, U v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(at, &v, sizeof v);
}

void append_u32(std::string& out, std::uint32_t v) {
  char bytes[4];
  store_le(bytes, v);
  out.append(bytes, sizeof bytes);
}

// Tag and 8-byte body in one append: the common case of the per-cycle record.
void append_tagged(std::string& out, RawTag tag, std::uint64_t bits) {
  char bytes[9];
  bytes[0] = static_cast<char>(tag);
  store_le(bytes + 1, bits);
  out.append(bytes, sizeof bytes);
}

void append_tag(std::string& out, RawTag tag) {
  out.push_back(static_cast<char>(tag));
}

bool fits_count(std::size_t n) {
  return n <= kMaxCount;
}

void append_text_body(std::string& out, std::string_view text) {
  append_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

template <std::integral T>
void append_number_key(std::string& out, T id) {
  char digits[std::numeric_limits<T>::digits10 + 3];
  const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  append_text_body(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

}  // namespace

zorl::Result<void> write_str(std::string& out, std::string_view text) {
  if (!fits_count(text.size())) return zorl::fail(std::string(kStringTooLong));
  append_text_body(out, text);
  return {};
}

zorl::Result<void> write_key(std::string& out, std::string_view key) {
  return write_str(out, key);
}

void write_key(std::string& out, std::int64_t id) {
  append_number_key(out, id);
}

void write_key(std::string& out, std::uint64_t id) {
  append_number_key(out, id);
}

zorl::Result<void> encode_value(std::string& out, const json::Value& value) {
  return write_value(out, [&](ValueWriter& v) { v.json(value); });
}

void ValueWriter::null() {
  if (!sink_.failed()) append_tag(sink_.out, RawTag::null);
}

void ValueWriter::boolean(bool v) {
  if (!sink_.failed()) append_tag(sink_.out, v ? RawTag::true_value : RawTag::false_value);
}

void ValueWriter::put_unsigned(std::uint64_t v) {
  if (!sink_.failed()) append_tagged(sink_.out, RawTag::unsigned_integer, v);
}

void ValueWriter::put_signed(std::int64_t v) {
  if (!sink_.failed()) {
    append_tagged(sink_.out, RawTag::signed_integer, static_cast<std::uint64_t>(v));
  }
}

void ValueWriter::f64(double v) {
  if (!sink_.failed()) {
    append_tagged(sink_.out, RawTag::floating, std::bit_cast<std::uint64_t>(v));
  }
}

void ValueWriter::text(std::string_view v) {
  if (sink_.failed()) return;
  if (!fits_count(v.size())) {
    sink_.fail(zorl::Error(std::string(kStringTooLong)));
    return;
  }
  append_tag(sink_.out, RawTag::text);
  append_text_body(sink_.out, v);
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

bool ValueWriter::open_list(std::size_t n) {
  if (sink_.failed()) return false;
  if (!fits_count(n)) {
    sink_.fail(zorl::Error(std::string(kArrayTooLong)));
    return false;
  }
  append_tag(sink_.out, RawTag::array);
  append_u32(sink_.out, static_cast<std::uint32_t>(n));
  return true;
}

void ValueWriter::f64_list(std::span<const double> values) {
  if (!open_list(values.size())) return;
  for (double v : values)
    append_tagged(sink_.out, RawTag::floating, std::bit_cast<std::uint64_t>(v));
}

void ValueWriter::text_list(std::span<const std::string> values) {
  if (!open_list(values.size())) return;
  for (const std::string& v : values) text(v);
}

void ValueWriter::byte_list(std::span<const std::uint8_t> values) {
  if (!open_list(values.size())) return;
  for (std::uint8_t v : values) append_tagged(sink_.out, RawTag::unsigned_integer, v);
}

void ValueWriter::id_counts(const std::map<std::uint8_t, std::uint64_t>& counts) {
  if (sink_.failed()) return;
  append_tag(sink_.out, RawTag::object);
  append_u32(sink_.out, static_cast<std::uint32_t>(counts.size()));
  for (const auto& [id, count] : counts) {
    append_number_key(sink_.out, id);
    append_tagged(sink_.out, RawTag::unsigned_integer, count);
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
  append_tag(sink_.out, tag);
  count_at_ = sink_.out.size();
  append_u32(sink_.out, 0);
}

bool Container::count_one() {
  if (sink_.failed()) return false;
  if (count_ == kMaxCount) {
    sink_.fail(zorl::Error(std::string(kArrayTooLong)));
    return false;
  }
  ++count_;
  return true;
}

void Container::close() {
  if (!sink_.failed()) store_le(sink_.out.data() + count_at_, count_);
}

ValueWriter ObjectWriter::member(std::string_view key) {
  if (count_one()) {
    if (auto written = write_key(sink_.out, key); !written) sink_.fail(std::move(written.error()));
  }
  return ValueWriter(sink_);
}

}  // namespace gaitd::raw_codec
