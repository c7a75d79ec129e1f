/*
 * Looks up and compares members of a JSON document without ever failing: a missing or mistyped
 * value gives null, false or nullopt, so callers can chain lookups and test only the end result.
 */
#include "deployment_document.hpp"

namespace zorl_control::deployment::document {

const json::Value& at(const json::Value& value, std::initializer_list<std::string_view> path) {
  // Static, so the returned reference stays valid after the call. Any other result points into
  // `value` and lives only as long as it does.
  static const json::Value null_value;
  const json::Value* current = &value;
  for (std::string_view name : path) {
    const json::Object* object = current->if_object();
    const json::Value* member = object ? object->find(name) : nullptr;
    if (!member) return null_value;
    current = member;
  }
  return *current;
}

bool has_member(const json::Value& value, std::string_view name) {
  const json::Object* object = value.if_object();
  return object && object->contains(name);
}

bool is_text(const json::Value& value, std::string_view text) {
  const std::string* s = value.if_string();
  return s && *s == text;
}

bool is_number(const json::Value& value, double expected) {
  return value.is_number() && value.as_number() == expected;
}

bool is_integer(const json::Value& value, std::uint64_t expected) {
  const std::uint64_t* u = value.if_unsigned();
  return u && *u == expected;
}

std::optional<std::string_view> last_dotted_part(const json::Value& value) {
  const std::string* s = value.if_string();
  if (!s) return std::nullopt;
  std::string_view text = *s;
  std::size_t dot = text.rfind('.');
  // "a.b.c" gives "c", and "a." gives an empty text.
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

}  // namespace zorl_control::deployment::document
