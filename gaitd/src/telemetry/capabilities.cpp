/*
 * Reports which policies the robot has configured and why none may be running. The overload on
 * SharedState loads the published models and error, the pointer overload folds them into a
 * Capabilities value, and to_value and write_capabilities render that value as a bare JSON object
 * or as a "capabilities" member of a raw record.
 */
#include "gaitd/telemetry/capabilities.hpp"

#include "gaitd/seam/shared_state.hpp"
#include "member_forms.hpp"

namespace gaitd::raw_stream {

Capabilities capabilities(const zorl_control::policy::ConfiguredModels* models,
                          const std::string* policy_error) {
  Capabilities out;
  // Null models leave the names and skills at their defaults.
  if (models) {
    out.walk = models->walk;
    out.stand = models->stand;
    out.sitstand = models->sitstand;
    out.ground_pick = models->ground_pick;
    out.skills = models->skills;
  }
  // A load error takes precedence even when a walk model is set. Otherwise the test is on walk
  // alone, so a configuration with just stand still gets the second message.
  if (policy_error) {
    out.unavailable = "policy would not load: " + *policy_error;
  } else if (!out.walk) {
    out.unavailable = "no policy configured; holding the startup pose";
  }
  return out;
}

Capabilities capabilities(const SharedState& shared) {
  // Both handles stay in locals so the raw pointers passed below remain valid for the whole call.
  const auto models = shared.models.load();
  const auto error = shared.policy_error.load();
  return capabilities(models.get(), error.get());
}

json::Value to_value(const Capabilities& c) {
  json::Object out{{"accepted", c.accepted}};
  const auto copy = [&out](const char* name, const std::optional<std::string>& text) {
    // The test is for presence, not content: an unset name leaves its key out, while a set but
    // empty string is still written.
    if (text) out.insert_or_assign(name, *text);
  };
  copy("walk", c.walk);
  copy("stand", c.stand);
  copy("unavailable", c.unavailable);
  copy("sitstand", c.sitstand);
  copy("ground_pick", c.ground_pick);
  if (!c.skills.empty()) out.insert_or_assign("skills", json::Array(c.skills.begin(), c.skills.end()));
  return out;
}

void write_capabilities(raw_codec::ObjectWriter& record, const Capabilities& c) {
  using telemetry::forms::put_raw;
  record.member("capabilities").object([&](raw_codec::ObjectWriter& o) {
    o.member("accepted").boolean(c.accepted);
    put_raw(o.member("walk"), c.walk);
    put_raw(o.member("stand"), c.stand);
    put_raw(o.member("unavailable"), c.unavailable);
    put_raw(o.member("sitstand"), c.sitstand);
    put_raw(o.member("ground_pick"), c.ground_pick);
    if (!c.skills.empty()) o.member("skills").text_list(c.skills);
  });
}

}  // namespace gaitd::raw_stream
