#pragma once
// Reading a record straight from a line, member by member, for the envelope
// records. A member reader either fails with a fault already placed (syntax,
// wrong kind) or with a bare text that the record places where reading
// stopped once it has passed the white space (and, in an array, the comma)
// behind the member.
#include <json/cursor.hpp>
#include <zorl/error.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace rpc {
struct Error;
}

namespace rpc::detail {

struct Fault {
  std::string text;
  bool placed = true;
};

using Step = std::expected<void, Fault>;

struct StreamedField {
  std::string_view name;
  bool required;  // in the object form; the array form needs every member
  Step (*read)(json::Cursor&, void* target);
  void* target;
};

// Reads an object or array holding the fields; "struct <name>" names it.
Step read_streamed(json::Cursor& cursor, std::string_view name,
                   std::span<const StreamedField> fields);

Step read_text(json::Cursor& cursor, void* target);            // std::string
Step read_i32(json::Cursor& cursor, void* target);             // std::int32_t
Step read_optional_id(json::Cursor& cursor, void* target);     // std::optional<Id>
Step read_optional_value(json::Cursor& cursor, void* target);  // std::optional<json::Value>
Step read_optional_error(json::Cursor& cursor, void* target);  // std::optional<Error>

Step read_error_record(json::Cursor& cursor, Error& out);

Step placed(zorl::Error error);

}  // namespace rpc::detail
