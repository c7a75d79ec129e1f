#pragma once
// Writing JSON text: compact (no white space between tokens) or pretty (two
// spaces per level, "key": value). Strings in UTF-8 with the standard escapes
// (quote, backslash, control characters; nothing else escaped), integers as
// plain digits, floats in their shortest round-trip form with a point or an
// exponent (50.0, 0.1, 1e-7); a float that is not finite is written as null.
// Object members of a Value come out in its order (ascending names).
//
// The append_* pieces serve records written directly in their declared
// member order. Pure functions; any thread.
#include <json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

void write(std::string& out, const Value& value);
std::string to_string(const Value& value);
std::string to_pretty_string(const Value& value);

void append_string(std::string& out, std::string_view text);
void append_float(std::string& out, double v);
void append_unsigned(std::string& out, std::uint64_t v);
void append_signed(std::string& out, std::int64_t v);

}  // namespace json
