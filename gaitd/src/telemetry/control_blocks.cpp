/*
 * Renders the blocks nested in the control status, in a streamed raw form (write_*) and a JSON
 * object form (insert_*). For the struct blocks, an each_member overload lists keys and values
 * once, and both forms walk that list through control_members, so their keys and order cannot
 * drift apart. Single-value members bypass the visitor and go straight to the writer or the
 * object.
 */
#include "gaitd/telemetry/control_blocks.hpp"

#include <cmath>
#include <type_traits>

#include "member_forms.hpp"

namespace gaitd::telemetry {
namespace {

// Each block's members in wire order, handed to `visit(key, value)`.

template <class Visit>
void each_member(const TargetFilters& f, Visit&& visit) {
  // The order of these calls is the order on the wire, so moving a line changes the output of both
  // forms.
  visit("head_lowpass", f.head_lowpass);
  visit("legs_lowpass", f.legs_lowpass);
}

template <class Visit>
void each_member(const ModelActionScales& s, Visit&& visit) {
  visit("walk", s.walk);
  visit("stand", s.stand);
  visit("stand_test", s.stand_test);
  visit("sitstand", s.sitstand);
  visit("ground_pick", s.ground_pick);
  visit("roulade", s.roulade);
}

template <class Visit>
void each_member(const HomeStartGuard& g, Visit&& visit) {
  visit("ready", g.ready);
  // The visitor receives a string_view here, so it handles the reason as text whatever type the
  // field has.
  visit("reason", std::string_view(g.reason));
  visit("stable_samples", g.stable_samples);
  visit("max_joint_error_deg", g.max_joint_error_deg);
  visit("tilt_deg", g.tilt_deg);
  visit("joint_tolerance_deg", g.joint_tolerance_deg);
  visit("tilt_tolerance_deg", g.tilt_tolerance_deg);
}

// An overloaded template name cannot be passed as an argument, so this generic lambda stands in
// for the whole each_member set; the overload is picked by the block's type when the lambda is
// called.
const auto control_members = [](const auto& block, auto&& visit) { each_member(block, visit); };

template <class Block>
void write_block(raw_codec::ObjectWriter& parent, std::string_view key, const Block& block) {
  forms::put_block(parent.member(key), block, control_members);
}

template <class Block>
void write_optional_block(raw_codec::ObjectWriter& parent, std::string_view key,
                          const std::optional<Block>& block) {
  forms::put_optional_block(parent.member(key), block, control_members);
}

template <class Block>
json::Value block_json(const Block& block) {
  return forms::block_json(block, control_members);
}

template <class Block>
json::Value optional_block_json(const std::optional<Block>& block) {
  return forms::optional_block_json(block, control_members);
}

}  // namespace

void write_active_target_filters(raw_codec::ObjectWriter& control,
                                 const std::optional<TargetFilters>& filters) {
  // The key is spelled again in insert_active_target_filters, and likewise for the other blocks
  // that have both forms, so a rename has to touch both functions.
  write_optional_block(control, "active_target_filters", filters);
}

void write_model_action_scales(raw_codec::ObjectWriter& control, const ModelActionScales& scales) {
  write_block(control, "model_action_scales", scales);
}

void write_home_start_guard(raw_codec::ObjectWriter& control,
                            const std::optional<HomeStartGuard>& guard) {
  write_optional_block(control, "home_start_guard", guard);
}

void write_active_action_scale(raw_codec::ObjectWriter& control, std::optional<double> scale) {
  // This member, scale_use and read_recovery have no insert_ counterpart here; control_json in
  // control_status.cpp inserts them under its own copies of the keys.
  control.member("active_action_scale").optional_f64(scale);
}

void write_scale_use(raw_codec::ObjectWriter& control, ScaleUse use) {
  control.member("scale_use").text(name(use));
}

void write_last_enable_refusal(raw_codec::ObjectWriter& control,
                               std::optional<std::string_view> refusal) {
  control.member("last_enable_refusal").optional_text(refusal);
}

void write_read_recovery(raw_codec::ObjectWriter& control, std::string_view recovery) {
  control.member("read_recovery").text(recovery);
}

void insert_active_target_filters(json::Object& control,
                                  const std::optional<TargetFilters>& filters) {
  control.insert_or_assign("active_target_filters", optional_block_json(filters));
}

void insert_model_action_scales(json::Object& control, const ModelActionScales& scales) {
  control.insert_or_assign("model_action_scales", block_json(scales));
}

void insert_home_start_guard(json::Object& control, const std::optional<HomeStartGuard>& guard) {
  control.insert_or_assign("home_start_guard", optional_block_json(guard));
}

void insert_last_enable_refusal(json::Object& control, std::optional<std::string_view> refusal) {
  // The key is assigned either way: with no refusal it holds a default json::Value instead of
  // being left out. Both arms are spelled as json::Value because the conditional needs one common
  // type.
  control.insert_or_assign("last_enable_refusal", refusal ? json::Value(*refusal) : json::Value());
}

}  // namespace gaitd::telemetry
