/*
 * Reads and writes the records that describe an update: progress notifications, outcomes and run
 * records. Enum values double as indices into word tables, both when a phase or outcome is written
 * and when an outcome is read back, so table order and enum order must change together. The
 * readers for Outcome and RunRecord fill a local object and move it out at the end, which leaves
 * the caller's object unchanged on a refusal.
 */
#include <rpc/update_records.hpp>

#include <json/reader.hpp>
#include <rpc/record_text.hpp>
#include <rpc/tagged_union.hpp>

namespace rpc {

// The names follow the numeric order of Phase, and there is no range check: a phase added to the
// enum without a name here would read past the table.
std::string_view display_name(Phase phase) {
  static constexpr std::string_view names[] = {
      "Idle",       "Preflight",      "Checking", "Downloading",     "Verifying",
      "Extracting", "RunningPreHook", "Swapping", "RunningPostHook", "Applying",
      "HealthGate", "Committing",     "RollingBack"};
  return names[static_cast<std::size_t>(phase)];
}

std::expected<Progress, Error> Progress::from_notification(const Request& notification) {
  if (notification.method != "update.progress") {
    std::string quoted = records::quoted(notification.method);
    return std::unexpected(
        Error{kMethodNotFound, quoted + " is not a progress notification", std::nullopt});
  }
  // Absent params are read as null, so they go through the same reader and any refusal comes back
  // as kInvalidParams, like other bad params.
  auto progress = records::read<Progress>(json::to_node(notification.params.value_or(nullptr)));
  if (!progress)
    return std::unexpected(Error{kInvalidParams, std::move(progress.error().message), std::nullopt});
  return std::move(*progress);
}

void write_record_json(std::string& out, const Outcome& outcome, const Layout& layout) {
  Nest nest(out, layout, '{', '}');
  nest.entry("kind");
  json::append_string(out, kOutcomeWords[static_cast<std::size_t>(outcome.kind)]);
  // `reason` is left out for a success, even if the field holds text, which matches the reader
  // below: it takes no members for that kind.
  if (outcome.kind != Outcome::Kind::success) {
    nest.entry("reason");
    json::append_string(out, outcome.reason);
  }
  nest.close();
}

}  // namespace rpc

records::Outcome records::ValueReader<rpc::Outcome>::read(const records::Node& node,
                                                          rpc::Outcome& out) {
  auto picked = records::read_union(
      node, {.tag = "kind", .expecting = "internally tagged enum Outcome", .words = rpc::kOutcomeWords});
  if (!picked) return std::unexpected(std::move(picked.error()));
  // The cast holds because the index counts through kOutcomeWords, the same table that
  // write_record_json indexes by kind.
  rpc::Outcome outcome{static_cast<rpc::Outcome::Kind>(picked->index), {}};
  if (outcome.kind == rpc::Outcome::Kind::success) {
    if (auto r = records::read_unit_variant(picked->content); !r) return r;
  } else {
    const std::string_view expecting = outcome.kind == rpc::Outcome::Kind::rolled_back
                                           ? "struct variant Outcome::RolledBack"
                                           : "struct variant Outcome::Aborted";
    // Unknown members are skipped here, but `reason` is required for both remaining kinds.
    auto r = records::read_record(picked->content,
                                  {.expecting = expecting,
                                   .unknown = records::Unknown::skip,
                                   .short_array = records::ShortArray::first_missing_position},
                                  {records::required("reason", outcome.reason)});
    if (!r) return r;
  }
  out = std::move(outcome);
  return {};
}

records::Outcome records::ValueReader<rpc::RunRecord>::read(const records::Node& node,
                                                            rpc::RunRecord& out) {
  rpc::RunRecord record;
  auto r = rpc::read_flattened(node, "struct RunRecord", {records::required("at", record.at)},
                               {.tag = "event",
                                .expecting = "internally tagged enum RunEvent",
                                .words = rpc::kRunEventWords,
                                .catch_all = true},
                               record.event);
  if (r) out = std::move(record);
  return r;
}
