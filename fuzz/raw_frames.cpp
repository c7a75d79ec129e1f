// The raw stream as a subscriber receives it is outside input: any bytes are
// cut into frames or refused, and every body that decodes, written again by
// the codec's typed writers, gives the same bytes, framed again the same
// frame. The bytes as one bare value must hold to the same property.
#include <gaitd/telemetry/raw_codec.hpp>
#include <gaitd/telemetry/raw_frame.hpp>
#include <testing/raw_decoder.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

namespace raw_codec = gaitd::raw_codec;
namespace raw_stream = gaitd::raw_stream;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "raw_frames: %s\n", what);
  std::abort();
}

void write(raw_codec::ValueWriter& out, const testing::RawValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out.null();
        } else if constexpr (std::is_same_v<T, bool>) {
          out.boolean(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out.signed_int(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          out.unsigned_int(v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.f64(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.text(v);
        } else if constexpr (std::is_same_v<T, testing::RawValue::Array>) {
          out.array([&](raw_codec::ArrayWriter& a) {
            for (const auto& element : v) {
              raw_codec::ValueWriter slot = a.element();
              write(slot, element);
            }
          });
        } else {
          out.object([&](raw_codec::ObjectWriter& o) {
            for (const auto& [key, member] : v) {
              raw_codec::ValueWriter slot = o.member(key);
              write(slot, member);
            }
          });
        }
      },
      value.data);
}

// Decodes `bytes` as one value; when it decodes, checks the way back and
// returns true.
bool value_survives(std::string_view bytes) {
  auto value = testing::decode_value(bytes);
  if (!value) return false;
  std::string again;
  require(raw_codec::write_value(again, [&](raw_codec::ValueWriter& v) { write(v, *value); })
              .has_value(),
          "decoded value cannot be written");
  require(again == bytes, "decoded value writes other bytes");
  // The generic encoder takes whatever the tree view makes of it.
  std::string tree;
  require(raw_codec::encode_value(tree, testing::to_json(*value)).has_value(),
          "tree of a decoded value cannot be encoded");
  require(testing::decode_value(tree).has_value(), "encoded tree does not decode");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  value_survives(bytes);

  std::string_view stream = bytes;
  while (true) {
    auto slice = testing::next_frame(stream);
    if (!slice || !*slice) break;
    const testing::FrameSlice& frame = **slice;
    require(frame.size <= stream.size(), "frame longer than the bytes");
    if (frame.kind != static_cast<std::uint8_t>(raw_stream::RecordKind::metadata) &&
        value_survives(frame.body)) {
      std::string record =
          raw_stream::start_record(static_cast<raw_stream::RecordKind>(frame.kind));
      record += frame.body;
      auto framed = raw_stream::frame_record(std::move(record));
      require(framed.has_value(), "decoded body cannot be framed");
      require(*framed == stream.substr(0, frame.size), "framed again, the frame differs");
    }
    stream.remove_prefix(frame.size);
  }
  return 0;
}
