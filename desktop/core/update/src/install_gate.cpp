#include "corvane/update/install_gate.hpp"

#include <limits>
#include <utility>

#include "corvane/ascii.hpp"
#include "corvane/platform/bridge.hpp"
#include "corvane/utf8.hpp"

namespace corvane::update {
namespace {

// A whole number of zero or more, however the JSON reader typed it.
bool gate_unsigned(const nlohmann::json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// Reads the members of one object argument, stopping at the first that does not fit.
class MemberReader {
 public:
  explicit MemberReader(const nlohmann::json& object) : object_(object) {}

  void text(const char* name, std::string& field) {
    if (const auto* value = member(name, true);
        value && fits(*value, value->is_string(), "a string"))
      field = value->get<std::string>();
  }
  void flag(const char* name, bool& field, bool required = true) {
    if (const auto* value = member(name, required);
        value && fits(*value, value->is_boolean(), "a boolean"))
      field = value->get<bool>();
  }
  void count(const char* name, std::uint64_t& field) {
    if (const auto* value = member(name, true); value && fits(*value, gate_unsigned(*value), "u64"))
      field = value->get<std::uint64_t>();
  }
  void small_count(const char* name, std::uint32_t& field) {
    std::uint64_t wide = 0;
    const auto* value = member(name, true);
    if (!value || !fits(*value, gate_unsigned(*value), "u32")) return;
    wide = value->get<std::uint64_t>();
    if (wide > std::numeric_limits<std::uint32_t>::max())
      return refuse("invalid value: integer `" + value->dump() + "`, expected u32");
    field = std::uint32_t(wide);
  }
  void texts(const char* name, std::vector<std::string>& field) {
    const auto* value = member(name, true);
    if (!value || !fits(*value, value->is_array(), "a sequence")) return;
    for (const auto& entry : *value) {
      if (!fits(entry, entry.is_string(), "a string")) return;
      field.push_back(entry.get<std::string>());
    }
  }
  // The first problem met, or success.
  Result<void> outcome() const {
    if (problem_) return corvane::fail(*problem_);
    return {};
  }

 private:
  // The member to read; nothing when absent (a problem if it is required) or
  // when an earlier member failed. An optional member given as null is absent.
  const nlohmann::json* member(const char* name, bool required) {
    if (problem_) return nullptr;
    const auto it = object_.find(name);
    if (it != object_.end() && !(it->is_null() && !required)) return &*it;
    if (required) refuse("missing field `" + std::string(name) + "`");
    return nullptr;
  }
  bool fits(const nlohmann::json& value, bool fitting, const char* expected) {
    // Worded as the bridge's own argument errors are.
    if (!fitting) refuse(platform::invalid_type(value, expected));
    return fitting && !problem_;
  }
  void refuse(std::string text) {
    if (!problem_) problem_ = std::move(text);
  }

  const nlohmann::json& object_;
  std::optional<std::string> problem_;
};

bool three_part_version(std::string_view version) {
  if (version.size() > 64) return false;
  int parts = 0;
  std::size_t digits = 0;
  for (const char c : version) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 2;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii::lower(a) == ascii::lower(b);
}

}  // namespace

Result<Snapshot> snapshot_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return corvane::fail(platform::invalid_type(value, "a map"));
  Snapshot snapshot;
  MemberReader reader(value);
  reader.small_count("schemaVersion", snapshot.schema_version);
  reader.text("sessionId", snapshot.session_id);
  reader.count("sequence", snapshot.sequence);
  reader.flag("busy", snapshot.busy);
  reader.texts("reasons", snapshot.reasons);
  reader.flag("recoverySaved", snapshot.recovery_saved);
  reader.flag("foreground", snapshot.foreground, false);
  reader.flag("handoffFrozen", snapshot.handoff_frozen, false);
  if (auto read = reader.outcome(); !read) return std::unexpected(read.error());
  return snapshot;
}

Result<PublishedCandidate> candidate_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return corvane::fail(platform::invalid_type(value, "a map"));
  PublishedCandidate candidate;
  MemberReader reader(value);
  reader.text("name", candidate.name);
  reader.text("sha256", candidate.sha256);
  reader.text("signature", candidate.signature);
  if (auto read = reader.outcome(); !read) return std::unexpected(read.error());
  return candidate;
}

bool accept_snapshot(Activity& activity, Snapshot snapshot, Clock::time_point now) {
  const bool same_session =
      activity.snapshot && activity.snapshot->session_id == snapshot.session_id;
  const bool valid = snapshot.schema_version == 1 && !snapshot.session_id.empty() &&
                     snapshot.session_id.size() <= 128 && snapshot.reasons.size() <= 32 &&
                     (!same_session || snapshot.sequence > activity.snapshot->sequence);
  if (!valid) {
    activity.snapshot.reset();
    return false;
  }
  activity.snapshot = std::move(snapshot);
  activity.stored_at = now;
  return true;
}

Result<void> wait_for_idle(const Activity& activity, Clock::time_point now) {
  if (!activity.snapshot) return corvane::fail(activity_unknown);
  const auto& snapshot = *activity.snapshot;
  // A clock that went backwards cannot tell the age: the snapshot counts as fresh.
  const bool stale = now >= activity.stored_at && now - activity.stored_at >= snapshot_lifetime;
  if (stale || snapshot.busy || !snapshot.reasons.empty() || !snapshot.recovery_saved ||
      !snapshot.foreground)
    return corvane::fail(activity_not_idle);
  if (activity.installing) return corvane::fail(install_running);
  if (!snapshot.handoff_frozen) return corvane::fail(handoff_not_frozen);
  return {};
}

bool candidate_matches(const PreparedUpdate& prepared,
                       const std::optional<PublishedCandidate>& candidate,
                       std::string_view expected_version) {
  if (!three_part_version(expected_version)) return false;
  const std::string version(expected_version);
  if (!same_ignoring_case(prepared.name, "Pelicorn-Setup-" + version + ".exe") &&
      !same_ignoring_case(prepared.name, "Corvane-Setup-" + version + ".exe"))
    return false;
  if (!candidate || candidate->name != prepared.name) return false;
  if (candidate->sha256.size() != 64 || !same_ignoring_case(candidate->sha256, prepared.sha256))
    return false;
  const auto published = utf8::trim_space(candidate->signature);
  return !published.empty() && published == utf8::trim_space(prepared.signature);
}

}  // namespace corvane::update
