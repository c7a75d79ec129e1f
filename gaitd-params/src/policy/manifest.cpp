/*
 * Turns the JSON text of a policy set manifest into a SetManifest. The JSON reader finds the
 * fields of a record through its ValueReader specialisation, so the manifest leads to its policies
 * and a policy to its command. The specialisations stand ahead of from_json because a template
 * must be specialised before the first use that would instantiate it.
 */
#include "gaitd_params/manifest.hpp"

#include <json/reader.hpp>
#include <records/reader.hpp>

#include "sections/record_fields.hpp"

// Keys the records do not have are skipped: the installing side adds its own.

template <>
struct records::ValueReader<gaitd_params::SetCommand> {
  static records::Outcome read(const records::Node& node, gaitd_params::SetCommand& out) {
    return records::read_record(
        node,
        {.expecting = "struct SetCommand", .unknown = records::Unknown::skip, .array_form = false},
        {records::optional("encoding", out.encoding), records::optional("idle", out.idle),
         records::optional("period_s", out.period_s), records::optional("end_phase", out.end_phase),
         records::optional("sit", out.sit), records::optional("stand", out.stand)});
  }
};

// A policy may leave out any of these keys. The resolver then supplies its own value where it
// needs one, for instance 1.0 for a missing unwind_s and 2.0 for a missing ramp_s.
template <>
struct records::ValueReader<gaitd_params::SetPolicy> {
  static records::Outcome read(const records::Node& node, gaitd_params::SetPolicy& out) {
    return records::read_record(
        node,
        {.expecting = "struct SetPolicy", .unknown = records::Unknown::skip, .array_form = false},
        {records::optional("file", out.file), records::optional("name", out.name),
         records::optional("kind", out.kind), records::optional("duration_s", out.duration_s),
         records::optional("chain", out.chain), records::optional("action_scale", out.action_scale),
         records::optional("unwind_s", out.unwind_s), records::optional("ramp_s", out.ramp_s),
         records::optional("mode", out.mode), records::optional("command", out.command)});
  }
};

template <>
struct records::ValueReader<gaitd_params::SetManifest> {
  static records::Outcome read(const records::Node& node, gaitd_params::SetManifest& out) {
    return records::read_record(
        node,
        {.expecting = "struct SetManifest", .unknown = records::Unknown::skip, .array_form = false},
        {records::optional("policies", out.policies)});
  }
};

namespace gaitd_params {

// Whether kind, mode and command fit together is not tested here; the searches in policy
// resolution pass over policies that lack what they need.
zorl::Result<SetManifest> SetManifest::from_json(std::string_view bytes) {
  return json::read_text<SetManifest>(bytes);
}

}  // namespace gaitd_params
