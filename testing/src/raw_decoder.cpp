/*
 * Decodes length-prefixed binary frames and the tagged values inside them, independently of any
 * writer. next_frame cuts one frame from the front of a buffer, decode_value turns bytes into a
 * tree of RawValue, and to_json converts that tree. The decoder moves a single position forward
 * through the bytes, and errors travel up as results, so the first one ends the whole decode.
 */
#include <testing/raw_decoder.hpp>

#include <gaitd/telemetry/raw_frame.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace testing {

namespace {

using gaitd::raw_codec::RawTag;

// Copies the bytes because the address need not be aligned for U, and swaps them only on a
// big-endian host. The bytes 01 02 00 00 give 513. The caller must have checked that enough bytes
// are there.
template <std::unsigned_integral U>
U load_le(const char* at) {
  U v;
  std::memcpy(&v, at, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : bytes_(bytes) {}

  zorl::Result<RawValue> value(int depth) {
    const std::size_t at = pos_;
    // Checked before any byte is read, so hostile or broken nesting cannot recurse without limit.
    // A value exactly at kMaxRawDepth is still accepted.
    if (depth > kMaxRawDepth) {
      return zorl::fail(
          fmt::format("raw value nested deeper than {} levels at byte {}", kMaxRawDepth, at));
    }
    auto tag = take(1);
    if (!tag) return std::unexpected(tag.error());
    switch (static_cast<std::uint8_t>((*tag)[0])) {
      case 0:
        return RawValue{nullptr};
      case 1:
        return RawValue{false};
      case 2:
        return RawValue{true};
      case 3:
        return number<std::int64_t>();
      case 4:
        return number<std::uint64_t>();
      case 5:
        return number<double>();
      case 6: {
        auto text = text_body();
        if (!text) return std::unexpected(text.error());
        return RawValue{std::string(*text)};
      }
      case 7:
        return array(depth);
      case 8:
        return object(depth);
      default:
        return zorl::fail(
            fmt::format("unknown raw tag {} at byte {}", static_cast<std::uint8_t>((*tag)[0]), at));
    }
  }

  std::size_t left() const { return bytes_.size() - pos_; }

 private:
  // The only place that moves the position. Comparing with what is left, rather than adding to the
  // position, means a huge `n` cannot overflow the check, and a failure leaves the position where
  // it was.
  zorl::Result<std::string_view> take(std::size_t n) {
    if (left() < n)
      return zorl::fail(fmt::format("raw value ends early at byte {}", bytes_.size()));
    const std::string_view part = bytes_.substr(pos_, n);
    pos_ += n;
    return part;
  }

  zorl::Result<std::uint32_t> count() {
    auto bytes = take(4);
    if (!bytes) return std::unexpected(bytes.error());
    return load_le<std::uint32_t>(bytes->data());
  }

  // Loads eight bytes as an unsigned integer and then reinterprets the bits, so integers and
  // doubles share one byte order rule. Eight bytes of ff read as std::int64_t give -1.
  template <class T>
  zorl::Result<RawValue> number() {
    auto bytes = take(8);
    if (!bytes) return std::unexpected(bytes.error());
    return RawValue{std::bit_cast<T>(load_le<std::uint64_t>(bytes->data()))};
  }

  // Returns a view into the input, not a copy; callers that keep the text make a std::string of
  // it.
  zorl::Result<std::string_view> text_body() {
    auto length = count();
    if (!length) return std::unexpected(length.error());
    return take(*length);
  }

  // Every entry takes at least one byte, so no count can reserve more than
  // the bytes that are left.
  zorl::Result<RawValue> array(int depth) {
    auto n = count();
    if (!n) return std::unexpected(n.error());
    RawValue::Array elements;
    elements.reserve(std::min<std::size_t>(*n, left()));
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto element = value(depth + 1);
      if (!element) return element;
      elements.push_back(std::move(*element));
    }
    return RawValue{std::move(elements)};
  }

  // A key is a length and its bytes with no tag in front, unlike a text value. Members keep their
  // order, and repeated keys are all kept.
  zorl::Result<RawValue> object(int depth) {
    auto n = count();
    if (!n) return std::unexpected(n.error());
    RawValue::Object members;
    members.reserve(std::min<std::size_t>(*n, left()));
    for (std::uint32_t i = 0; i < *n; ++i) {
      auto key = text_body();
      if (!key) return std::unexpected(key.error());
      auto member = value(depth + 1);
      if (!member) return member;
      members.emplace_back(std::string(*key), std::move(*member));
    }
    return RawValue{std::move(members)};
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

// For example, alternative 2 gives tag 3, which the decoder reads as a signed integer.
RawTag RawValue::tag() const {
  if (const bool* b = std::get_if<bool>(&data)) {
    return *b ? RawTag::true_value : RawTag::false_value;
  }
  // After the two booleans each alternative is the tag one above its index.
  return data.index() == 0 ? RawTag::null : static_cast<RawTag>(data.index() + 1);
}

// Returns the first member of that name, or null when there is none or the value is not an object.
// The pointer refers into this value and lasts only as long as it does.
const RawValue* RawValue::find(std::string_view name) const {
  const Object* members = std::get_if<Object>(&data);
  if (members == nullptr) return nullptr;
  for (const auto& [key, value] : *members) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::vector<std::string> RawValue::keys() const {
  std::vector<std::string> names;
  if (const Object* members = std::get_if<Object>(&data)) {
    for (const auto& member : *members) names.push_back(member.first);
  }
  return names;
}

// An empty optional means that more bytes are needed, while an error means that the bytes cannot
// be a frame. The length counts the kind byte: a length of 5 is one kind byte and four bytes of
// payload, and the slice reports kLengthBytes + 5 bytes used. The payload is a view into `bytes`.
zorl::Result<std::optional<FrameSlice>> next_frame(std::string_view bytes) {
  using gaitd::raw_stream::kLengthBytes;
  using gaitd::raw_stream::kMaxPayload;
  if (bytes.size() < kLengthBytes) return std::nullopt;
  const std::uint32_t length = load_le<std::uint32_t>(bytes.data());
  // Judged before the frame is complete, so a bad length is refused at once instead of making the
  // caller wait for bytes that may never come.
  if (length > kMaxPayload) {
    return zorl::fail(fmt::format("raw frame length {} exceeds {}", length, kMaxPayload));
  }
  // This must come before the slice is cut, where `length - 1` would wrap around for zero.
  if (length == 0) return zorl::fail("raw frame without a record kind");
  if (bytes.size() - kLengthBytes < length) return std::nullopt;
  return FrameSlice{static_cast<std::uint8_t>(bytes[kLengthBytes]),
                    bytes.substr(kLengthBytes + 1, length - 1), kLengthBytes + length};
}

zorl::Result<RawValue> decode_value(std::string_view bytes) {
  Decoder decoder(bytes);
  // Depth starts at 1, so the outermost value counts as a level of its own.
  auto value = decoder.value(1);
  if (!value) return value;
  // A complete value followed by more bytes is an error, so the input has to be exactly one value.
  if (decoder.left() != 0) {
    return zorl::fail(fmt::format("{} bytes after the raw value", decoder.left()));
  }
  return value;
}

// Visits the alternative that is held and calls itself for the elements of arrays and objects; the
// remaining alternatives go to json::Value directly.
json::Value to_json(const RawValue& value) {
  return std::visit(
      [](const auto& v) -> json::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, RawValue::Array>) {
          json::Array elements;
          for (const RawValue& e : v) elements.push_back(to_json(e));
          return elements;
        } else if constexpr (std::is_same_v<T, RawValue::Object>) {
          json::Object::Entries members;
          for (const auto& [key, member] : v) members.emplace_back(key, to_json(member));
          return json::Object::from_unsorted(std::move(members));
        } else {
          return json::Value(v);
        }
      },
      value.data);
}

}  // namespace testing
