/*
 * Reads envelope records directly from a JSON cursor, without building a tree for the record
 * first. A table of fields pairs each name with a reader and an untyped target, and read_streamed
 * walks an object by name or an array by position, calling those readers as members arrive. A
 * failure travels up as a Fault whose `placed` flag tells the enclosing record whether the text
 * still needs a position. The target behind each pointer must have the exact type its reader casts
 * to.
 */
#include "streamed_record.hpp"

#include <rpc/envelope.hpp>

#include <records/reader.hpp>

#include <fmt/format.h>

#include <limits>

namespace rpc::detail {

// Marks the text as final, so enclosing records pass it on instead of adding a second position.
Step placed(zorl::Error error) {
  return std::unexpected(Fault{std::move(error.text), true});
}

namespace {

// Where a bare text is placed: past the white space after the member and past
// what closes it, the way the enclosing record's reader leaves the cursor.
zorl::Error place_in_object(json::Cursor& c, const std::string& text) {
  if (c.peek_significant() == '}') c.bump();
  return c.fault(text);
}

// Moves past one closing bracket, or past a comma and the white space after it, before taking the
// position. With `, 7]` ahead, the cursor stops in front of the 7.
zorl::Error place_in_array(json::Cursor& c, const std::string& text) {
  int next = c.peek_significant();
  if (next == ']') {
    c.bump();
  } else if (next == ',') {
    c.bump();
    c.peek_significant();
  }
  return c.fault(text);
}

std::string with_elements(std::string_view name, std::size_t n) {
  return fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s");
}

Step read_object(json::Cursor& c, std::span<const StreamedField> fields) {
  if (auto r = c.enter(); !r) return placed(r.error());
  // Indexed by position in `fields`, so a field table passed here must not have more than eight
  // entries.
  bool seen[8] = {};  // envelope records have at most four members
  bool first = true;
  std::string key;
  while (true) {
    auto more = c.next_member(first, key);
    if (!more) return placed(more.error());
    if (!*more) break;
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != key) ++i;
    // The repeat is caught before the colon and the value are read, so the second value is never
    // parsed and the first stays in its target.
    if (i < fields.size() && seen[i])
      return placed(place_in_object(c, fmt::format("duplicate field `{}`", key)));
    if (auto r = c.colon(); !r) return placed(r.error());
    // Unknown members are parsed past and forgotten. They have no slot in `seen`, so a repeated
    // unknown name is not refused as a duplicate.
    if (i == fields.size()) {
      if (auto r = c.skip(); !r) return placed(r.error());
      continue;
    }
    seen[i] = true;
    if (auto r = fields[i].read(c, fields[i].target); !r) {
      // A nested record or a syntax failure already has its position; placing it again would move
      // the cursor on and report the wrong spot.
      if (r.error().placed) return r;
      return placed(place_in_object(c, r.error().text));
    }
  }
  // Checked before end_object, while the closing brace is still unread, because place_in_object
  // steps over that brace itself. The first missing field in table order is the one reported.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i])
      return placed(place_in_object(c, fmt::format("missing field `{}`", fields[i].name)));
  }
  if (auto r = c.end_object(); !r) return placed(r.error());
  c.leave();
  return {};
}

Step read_array(json::Cursor& c, std::string_view name, std::span<const StreamedField> fields) {
  if (auto r = c.enter(); !r) return placed(r.error());
  bool first = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = c.next_element(first);
    if (!more) return placed(more.error());
    // `i` is the number of elements read so far. For the Error record, `[5]` stops at i = 1 and
    // gives "invalid length 1, expected struct Error with 3 elements", even though `data` is
    // optional in the object form.
    if (!*more) {
      std::string text =
          fmt::format("invalid length {}, expected {}", i, with_elements(name, fields.size()));
      return placed(place_in_array(c, text));
    }
    if (auto r = fields[i].read(c, fields[i].target); !r) {
      if (r.error().placed) return r;
      return placed(place_in_array(c, r.error().text));
    }
  }
  if (auto r = c.end_array(); !r) return placed(r.error());
  c.leave();
  return {};
}

}  // namespace

Step read_streamed(json::Cursor& c, std::string_view name, std::span<const StreamedField> fields) {
  int next = c.peek_significant();
  if (next == -1) return placed(c.fault_at_next("EOF while parsing a value"));
  if (next == '{') return read_object(c, fields);
  if (next == '[') return read_array(c, name, fields);
  return placed(c.invalid_type(fmt::format("struct {}", name)));
}

Step read_text(json::Cursor& c, void* target) {
  auto text = c.string_value();
  if (!text) return placed(text.error());
  *static_cast<std::string*>(target) = std::move(*text);
  return {};
}

Step read_i32(json::Cursor& c, void* target) {
  int next = c.peek_significant();
  if (next == -1) return placed(c.fault_at_next("EOF while parsing a value"));
  // The first character decides whether this is a number at all, so text, null or an object is
  // refused by kind before any value is parsed.
  if (next != '-' && (next < '0' || next > '9')) return placed(c.invalid_type("i32"));
  auto number = c.value();
  if (!number) return placed(number.error());
  auto& out = *static_cast<std::int32_t*>(target);
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // 2147483647 passes and 2147483648 is refused here; the signed branch below does the same at the
  // lower end, where -2147483648 still passes.
  if (const auto* u = number->if_unsigned()) {
    if (*u > static_cast<std::uint64_t>(kMax))
      return placed(c.fault(fmt::format("invalid value: integer `{}`, expected i32", *u)));
    out = static_cast<std::int32_t>(*u);
    return {};
  }
  if (const auto* s = number->if_signed()) {
    if (*s < kMin)
      return placed(c.fault(fmt::format("invalid value: integer `{}`, expected i32", *s)));
    out = static_cast<std::int32_t>(*s);
    return {};
  }
  return placed(c.fault(fmt::format("invalid type: floating point `{}`, expected i32",
                                    records::float_text(number->as_float()))));
}

Step read_optional_id(json::Cursor& c, void* target) {
  auto value = c.value();
  if (!value) return placed(value.error());
  auto& out = *static_cast<std::optional<Id>*>(target);
  if (value->is_null()) {
    out.reset();
  } else if (const auto* n = value->if_unsigned()) {
    out = Id::number(*n);
  } else if (value->is_string()) {
    out = Id::text(std::move(value->as_string()));
  } else {
    // The value itself was well formed, so the fault goes back unplaced and the record positions
    // it after the member. A fraction or a boolean ends here.
    return std::unexpected(Fault{"data did not match any variant of untagged enum Id", false});
  }
  return {};
}

Step read_optional_value(json::Cursor& c, void* target) {
  auto value = c.value();
  if (!value) return placed(value.error());
  auto& out = *static_cast<std::optional<json::Value>*>(target);
  if (value->is_null()) {
    out.reset();
  } else {
    out = std::move(*value);
  }
  return {};
}

// Members are written into `out` as they are read, so a failure part way can leave it half filled.
Step read_error_record(json::Cursor& c, Error& out) {
  const StreamedField fields[] = {
      {"code", true, read_i32, &out.code},
      {"message", true, read_text, &out.message},
      {"data", false, read_optional_value, &out.data},
  };
  return read_streamed(c, "Error", fields);
}

Step read_optional_error(json::Cursor& c, void* target) {
  auto& out = *static_cast<std::optional<Error>*>(target);
  // In valid JSON a value starting with `n` can only be null, so one character settles the choice;
  // c.value() still checks the rest of the word.
  if (c.peek_significant() == 'n') {
    auto null = c.value();
    if (!null) return placed(null.error());
    out.reset();
    return {};
  }
  // Read into a local first, so a failed record does not disturb the optional the caller holds.
  Error error;
  if (auto r = read_error_record(c, error); !r) return r;
  out = std::move(error);
  return {};
}

}  // namespace rpc::detail
