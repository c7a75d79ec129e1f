#pragma once
// The small blocks of the raw record's control part that say how the loop is
// scaling and filtering the policy's actions and why it will or will not
// start moving (the records of seam/control_records.hpp), in their two
// forms: raw (typed member writers, members in the order of the records) and
// JSON value (members by name, a float that is not finite as null). Both forms come from one member
// list per block, so they cannot drift apart.
//
// The writers only read the values they are given; any thread.
#include <optional>
#include <string_view>

#include "gaitd/seam/control_records.hpp"
#include "gaitd/telemetry/raw_codec.hpp"
#include "json/value.hpp"

namespace gaitd::telemetry {

// Raw members; an absent block is written as null and counted.
void write_active_target_filters(raw_codec::ObjectWriter& control,
                                 const std::optional<TargetFilters>& filters);
void write_model_action_scales(raw_codec::ObjectWriter& control, const ModelActionScales& scales);
void write_home_start_guard(raw_codec::ObjectWriter& control,
                            const std::optional<HomeStartGuard>& guard);
void write_active_action_scale(raw_codec::ObjectWriter& control, std::optional<double> scale);
void write_scale_use(raw_codec::ObjectWriter& control, ScaleUse use);
void write_last_enable_refusal(raw_codec::ObjectWriter& control,
                               std::optional<std::string_view> refusal);
// "fresh", "coasting" or "holding".
void write_read_recovery(raw_codec::ObjectWriter& control, std::string_view recovery);

// JSON members, replacing one of the same key; an absent block is null.
void insert_active_target_filters(json::Object& control,
                                  const std::optional<TargetFilters>& filters);
void insert_model_action_scales(json::Object& control, const ModelActionScales& scales);
void insert_home_start_guard(json::Object& control, const std::optional<HomeStartGuard>& guard);
void insert_last_enable_refusal(json::Object& control, std::optional<std::string_view> refusal);

}  // namespace gaitd::telemetry
