#pragma once
// When a prepared installer may replace the running program: the page's
// latest activity snapshot must be fresh and idle with its state frozen for
// the hand-off, and the installer must be exactly the release the page
// published for the expected version. Pure rules over the values; the
// caller holds the locks (installer_state.hpp). Any thread.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/update/prepared_record.hpp"

namespace corvane::update {

using Clock = std::chrono::steady_clock;

inline constexpr const char* activity_unknown = "更新等待应用确认空闲状态";
inline constexpr const char* activity_not_idle = "更新已准备好，等待录音、上传和任务结束后安装";
inline constexpr const char* install_running = "更新安装已在进行";
inline constexpr const char* handoff_not_frozen = "页面未确认安全更新交接";
inline constexpr const char* candidate_changed = "配套更新已变化，请重新检查";

// A snapshot older than this no longer counts.
inline constexpr Clock::duration snapshot_lifetime = std::chrono::seconds(6);

// The page's activity snapshot; unknown keys are skipped.
struct Snapshot {
  std::uint32_t schema_version = 0;
  std::string session_id;
  std::uint64_t sequence = 0;
  bool busy = false;
  std::vector<std::string> reasons;
  bool recovery_saved = false;
  bool foreground = false;      // false when absent
  bool handoff_frozen = false;  // false when absent
};

// The release the page means to install; unknown keys are skipped.
struct PublishedCandidate {
  std::string name;
  std::string sha256;
  std::string signature;
};

// What the shell knows of the page's activity, behind the activity lock.
struct Activity {
  std::optional<Snapshot> snapshot;
  Clock::time_point stored_at{};
  bool installing = false;  // set once an installer was started, never cleared
};

// The typed value of an object argument, or the reason it does not fit
// ("missing field `x`", "invalid type: ..., expected ..."), which the caller
// reports as the bridge's argument error.
Result<Snapshot> snapshot_from_json(const nlohmann::json& value);
Result<PublishedCandidate> candidate_from_json(const nlohmann::json& value);

// Stores `snapshot` at `now` when it is valid (schema 1, a session id of 1
// to 128 bytes, at most 32 reasons, a sequence beyond the stored one of the
// same session); otherwise clears the stored one too. True when stored.
bool accept_snapshot(Activity& activity, Snapshot snapshot, Clock::time_point now);

// Success, or the first of `activity_unknown`, `activity_not_idle`,
// `install_running`, `handoff_not_frozen` that holds at `now`.
Result<void> wait_for_idle(const Activity& activity, Clock::time_point now);

// Whether the prepared record is the stored candidate's release and one of
// the installer names of `expected_version` (three dot-separated runs of
// ASCII digits, at most 64 bytes).
bool candidate_matches(const PreparedUpdate& prepared,
                       const std::optional<PublishedCandidate>& candidate,
                       std::string_view expected_version);

}  // namespace corvane::update
