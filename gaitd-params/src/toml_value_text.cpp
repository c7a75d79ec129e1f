// Writing single TOML values and keys for the document editor.
#include <charconv>
#include <cmath>
#include <utility>

#include "gaitd_params/toml_document.hpp"
#include "toml_string.hpp"

namespace gaitd_params::edit {
namespace {

// Shortest digits that read back as the same double, never an exponent.
std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[400];  // room for the longest fixed form of any double
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed).ptr;
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string toml_key_text(std::string_view key) {
  return is_bare_key(key) ? std::string(key) : toml_basic_string(key);
}

std::string toml_value_text(const records::Node& value) {
  switch (value.kind) {
    case records::Kind::boolean:
      return value.boolean ? "true" : "false";
    case records::Kind::signed_integer:
      return std::to_string(value.signed_integer);
    case records::Kind::unsigned_integer:
      return std::to_string(value.unsigned_integer);
    case records::Kind::floating:
      return float_text(value.floating);
    case records::Kind::string:
      return toml_basic_string(value.string);
    case records::Kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += toml_value_text(value.items[i]);
      }
      return out + "]";
    }
    case records::Kind::object: {
      if (value.members.empty()) return "{}";
      std::string out = "{ ";
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ", ";
        out +=
            toml_key_text(value.members[i].key) + " = " + toml_value_text(value.members[i].value);
      }
      return out + " }";
    }
    case records::Kind::null:
      break;  // TOML has no null; the validated write refuses the gap
  }
  return {};
}

}  // namespace gaitd_params::edit
