// Writing single TOML values and keys for the document editor.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "document/toml_string.hpp"
#include "gaitd_params/toml_document.hpp"

namespace gaitd_params::edit {
namespace {

// Counted in characters, sign and point included; exactly 30 still stays in fixed form.
constexpr std::size_t LONGEST_FIXED_FLOAT = 30;

// "1e+200" as "1.0e200", "1.5e-07" as "1.5e-7".
std::string with_exponent(double v) {
  char buffer[64];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific).ptr;
  const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = written.find('e');
  std::string text(written.substr(0, e));
  if (text.find('.') == std::string::npos) text += ".0";
  std::string_view exponent = written.substr(e + 1);
  text += 'e';
  if (exponent.front() == '-') text += '-';
  if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
  // Strips leading zeros but keeps the last digit: "07" becomes "7", and for "00" the search finds
  // nothing, so size - 1 = 1 zero is removed and "0" remains.
  exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return text += exponent;
}

std::string float_text(double v, FloatForm form) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[400];  // room for the longest fixed form of any double
  // Without a precision, to_chars writes the shortest digits that read back as the same double.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  // A whole number comes out without a point; 3 must be written as `3.0` or it would read back as
  // an integer.
  if (text.find('.') == std::string::npos) text += ".0";
  // 1e200 in fixed form has 201 digits plus ".0", 203 characters, so the readable form gives
  // `1.0e200`; the other form keeps the digits.
  if (form == FloatForm::readable && text.size() > LONGEST_FIXED_FLOAT) return with_exponent(v);
  return text;
}

}  // namespace

std::string toml_key_text(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : toml_basic_string(key);
}

// Writes the value on one line, calling itself for array items and object members with the same
// float form. Objects become inline tables here; headers are not this function's concern.
std::string toml_value_text(const records::Node& value, FloatForm floats) {
  switch (value.kind) {
    case records::Kind::boolean:
      return value.boolean ? "true" : "false";
    case records::Kind::signed_integer:
      return std::to_string(value.signed_integer);
    case records::Kind::unsigned_integer:
      return std::to_string(value.unsigned_integer);
    case records::Kind::floating:
      return float_text(value.floating, floats);
    case records::Kind::string:
      return toml_basic_string(value.string);
    case records::Kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += toml_value_text(value.items[i], floats);
      }
      return out + "]";
    }
    case records::Kind::object: {
      if (value.members.empty()) return "{}";
      std::string out = "{ ";
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ", ";
        out += toml_key_text(value.members[i].key) + " = " +
               toml_value_text(value.members[i].value, floats);
      }
      return out + " }";
    }
    case records::Kind::null:
      break;  // TOML has no null; the validated write refuses the gap
  }
  return {};
}

}  // namespace gaitd_params::edit
