/*
 * Gives the text of the value a setting takes when the file leaves it unset. The constructor
 * renders the editor's document, reads it strictly and resolves the policy section against the
 * installed set; text() then answers each key from those two results. If the strict read fails,
 * both stay empty and every key answers nullopt.
 */
#include "gaitd_params/auto_text.hpp"

#include <utility>

#include "gaitd_params/manifest.hpp"
#include "gaitd_params/slot_id.hpp"
#include "gaitd_params/value_text.hpp"

namespace gaitd_params::edit {
namespace {

// Goes through value_text so these numbers look like the ones read from a file; the written text
// can stay empty because a floating node is formatted from its number.
std::string real_text(double value) {
  return value_text({records::Node::of_float(value), {}});
}

}  // namespace

AutoValues::AutoValues(const Editor& editor) {
  auto params = read_strict(editor.render());
  if (!params) return;
  // Must run before params is moved from. Both members are set together, since text() tests only
  // params_ and then dereferences policy_.
  policy_ = params->policy.resolve_with_manifest(SetManifest::read_installed());
  params_ = std::move(*params);
}

std::optional<std::string> AutoValues::text(std::string_view key) const {
  if (!params_) return std::nullopt;
  const ResolvedPolicyParams& policy = *policy_;
  const std::size_t dot = key.find('.');
  const std::string_view section = key.substr(0, dot);
  const std::string_view field = dot == std::string_view::npos ? "" : key.substr(dot + 1);
  if (section == "policy") {
    // Answered before the slot lookup, so walk is shown as a path and never as "disabled".
    if (field == "walk") return policy.walk.string();
    if (auto slot = SlotId::from_name(field)) {
      const std::filesystem::path* path = policy.slot_path(*slot);
      return optional_path_text(path ? std::optional(*path) : std::nullopt);
    }
    if (field == "action_scale") return real_text(policy.action_scale);
    if (field == "ground_pick_period") return real_text(policy.ground_pick_period);
    if (field == "ground_pick_action_scale") return real_text(policy.ground_pick_action_scale);
    const std::optional<double>* lowpass = field == "head_lowpass"   ? &policy.head_lowpass
                                           : field == "legs_lowpass" ? &policy.legs_lowpass
                                                                     : nullptr;
    if (lowpass && *lowpass) return real_text(**lowpass);
    return std::nullopt;
  }
  if (key == "media.bitrate") {
    const MediaParams& media = params_->media;
    return std::to_string(media.bitrate.value_or(quality_bitrate(media.quality)));
  }
  if (key == "audio.pet_model") return optional_path_text(params_->audio.pet_model_path());
  if (key == "audio.pet_detect") return params_->audio.pet_detect == true ? "true" : "false";
  return std::nullopt;
}

// Reads and resolves the whole document for one key; for many keys, keep one AutoValues as
// setting_rows does.
std::optional<std::string> auto_text(const Editor& editor, std::string_view key) {
  return AutoValues(editor).text(key);
}

std::string optional_path_text(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : "disabled";
}

std::uint32_t quality_bitrate(Quality quality) {
  switch (quality) {
    case Quality::q1080p30:
      return 4000000;
    case Quality::q720p30:
      return 2000000;
    case Quality::q720p15:
      return 1000000;
    case Quality::q360p30:
      return 800000;
  }
  // Reaching this point is undefined behaviour, so a new Quality needs its own case above.
  std::unreachable();
}

}  // namespace gaitd_params::edit
