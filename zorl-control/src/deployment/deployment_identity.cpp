/*
 * Writes a deployment identity as one compact JSON object, appending to a single string in a fixed
 * member order with the commas placed by hand. A null identity, an absent task and an absent
 * execution profile each become JSON null, so a written object has the same four members whichever
 * optional parts are set.
 */
#include "zorl_control/deployment/deployment_identity.hpp"

#include "json/writer.hpp"
#include "zorl/utf8.hpp"

namespace zorl_control::deployment {

namespace {

// Leaves the text right after the colon, so the caller must append exactly one value next.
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
  // Checked before any output is built: a POSIX path may hold arbitrary bytes, which a JSON string
  // cannot carry.
  if (!zorl::is_utf8(path)) return zorl::fail("path contains invalid UTF-8 characters");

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
