#include "zorl_control/deployment/deployment_identity.hpp"

#include "json/writer.hpp"

namespace zorl_control::deployment {

namespace {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length;
    char32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
      return false;
    i += length;
  }
  return true;
}

void append_member_name(std::string& out, std::string_view name) {
  json::append_string(out, name);
  out += ':';
}

void append_profile(std::string& out, const RuntimeExecutionProfile& profile) {
  out += '{';
  append_member_name(out, "schema");
  json::append_string(out, profile.schema);
  out += ',';
  append_member_name(out, "model_sha256");
  json::append_string(out, profile.model_sha256);
  out += ',';
  append_member_name(out, "mode");
  json::append_string(out, profile.mode);
  out += ',';
  append_member_name(out, "action_scale");
  json::append_float(out, profile.action_scale);
  out += ',';
  append_member_name(out, "head_lowpass");
  json::append_float(out, profile.head_lowpass);
  out += ',';
  append_member_name(out, "legs_lowpass");
  json::append_float(out, profile.legs_lowpass);
  out += '}';
}

}  // namespace

zorl::Result<std::string> DeploymentIdentity::write(const DeploymentIdentity* identity) {
  if (!identity) return std::string("null");
  const std::string& path = identity->path.native();
  if (!is_utf8(path)) return zorl::fail("path contains invalid UTF-8 characters");

  std::string out = "{";
  append_member_name(out, "path");
  json::append_string(out, path);
  out += ',';
  append_member_name(out, "sha256");
  json::append_string(out, identity->sha256);
  out += ',';
  append_member_name(out, "task");
  if (identity->task) {
    json::append_string(out, *identity->task);
  } else {
    out += "null";
  }
  out += ',';
  append_member_name(out, "runtime_execution_profile");
  if (identity->runtime_execution_profile) {
    append_profile(out, *identity->runtime_execution_profile);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

}  // namespace zorl_control::deployment
