#pragma once
// The reading side of the raw telemetry stream, for tests and fuzzing: frames
// cut from the bytes a raw subscriber receives, and raw values decoded into a
// tree that keeps what the wire says: tags 3 and 4 apart, float bit patterns,
// members in wire order, a key given twice twice.
//
// The bytes are outside input: every length and count is checked against the
// bytes there are before anything is reserved, and nesting is bounded, so
// any bytes give a value or one error text, never a fault.
//
// Pure functions; any thread.
#include <gaitd/telemetry/raw_codec.hpp>
#include <json/value.hpp>
#include <zorl/error.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace testing {

// Deeper than any record the daemon writes (its JSON trees stop at 128).
inline constexpr int kMaxRawDepth = 256;

struct RawValue {
  using Array = std::vector<RawValue>;
  using Member = std::pair<std::string, RawValue>;
  using Object = std::vector<Member>;

  // In tag order: null, false or true, signed (3), unsigned (4), float (5),
  // text, array, object.
  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data;

  gaitd::raw_codec::RawTag tag() const;
  // The first member of that name; nullptr when absent or not an object.
  const RawValue* find(std::string_view name) const;
  // Member names in wire order; empty for anything but an object.
  std::vector<std::string> keys() const;

  bool operator==(const RawValue&) const = default;
};

// A whole frame at the front of a byte stream.
struct FrameSlice {
  std::uint8_t kind;
  std::string_view body;  // the payload after the kind byte
  std::size_t size;       // bytes the frame takes, length included
};

// The first frame of `bytes`; nothing while they hold only part of one.
// Fails on a length over the bound ("raw frame length N exceeds 8388608")
// or without a kind byte ("raw frame without a record kind").
zorl::Result<std::optional<FrameSlice>> next_frame(std::string_view bytes);

// The one raw value that fills `bytes` exactly. Fails with "raw value ends
// early at byte N", "unknown raw tag T at byte N", "raw value nested deeper
// than 256 levels at byte N" or "N bytes after the raw value".
zorl::Result<RawValue> decode_value(std::string_view bytes);

// The same content as a JSON tree: numbers by their value (a non-negative
// tag 3 becomes an unsigned number), objects ordered by key, of a key given
// twice the last.
json::Value to_json(const RawValue& value);

}  // namespace testing
