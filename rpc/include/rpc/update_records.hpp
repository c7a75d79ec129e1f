#pragma once
// What the update daemon sends: the phase of an update run, its progress
// notifications, how a run ended, and the events of a run's transcript.
//
// Readers follow records/reader.hpp with the clients' rules (an array that
// ends too early is counted at the first member it lacks; other members are
// passed over). `Outcome` and `RunEvent` are tagged unions (`kind`, `event`);
// inside a run event (buffered content) a tag may also be given as a
// position, and a word enum's single member may hold an empty object.
// `LogEntry` is written back (record_text.hpp) with `from` and `to` as null
// when absent and `run` left out.
//
// Plain data; pure functions; any thread.
#include <records/reader.hpp>
#include <rpc/envelope.hpp>
#include <rpc/field_list.hpp>
#include <rpc/version.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace rpc {

// The step an update run is in; on the wire as its word (`kPhaseWords`).
enum class Phase : std::uint8_t {
  idle,
  preflight,
  checking,
  downloading,
  verifying,
  extracting,
  running_pre_hook,
  swapping,
  running_post_hook,
  applying,
  health_gate,
  committing,
  rolling_back,
};
inline constexpr std::string_view kPhaseWords[] = {
    "idle",     "preflight",         "checking", "downloading", "verifying",
    "extracting", "running_pre_hook", "swapping", "running_post_hook",
    "applying", "health_gate",       "committing", "rolling_back"};
// What progress lines print for a phase: "Downloading", "RunningPreHook".
std::string_view display_name(Phase phase);

// The params of one `update.progress` notification.
struct Progress {
  std::string component;
  Phase phase = Phase::idle;
  std::optional<std::uint8_t> percent;
  std::optional<std::string> detail;

  RPC_REPLY_RECORD(Progress, kOpen);
  static constexpr auto members() {
    return std::tuple{field("component", &Progress::component, Missing::refused),
                      field("phase", &Progress::phase, Missing::refused),
                      field("percent", &Progress::percent, Missing::refused_in_array),
                      field("detail", &Progress::detail, Missing::refused_in_array)};
  }

  // The progress a notification carries. Another method is -32601
  // "\"robot.state\" is not a progress notification"; params that do not read
  // (absent ones count as null) are -32602 with the reader's text.
  static std::expected<Progress, Error> from_notification(const Request& notification);
};

// How an update run ended.
struct Outcome {
  enum class Kind : std::uint8_t { success, rolled_back, aborted };
  Kind kind = Kind::success;
  std::string reason;  // rolled_back and aborted only

  bool operator==(const Outcome&) const = default;
};
inline constexpr std::string_view kOutcomeWords[] = {"success", "rolled_back", "aborted"};

struct Layout;  // record_text.hpp
// {"kind":"success"}, or the word followed by `reason`.
void write_record_json(std::string& out, const Outcome& outcome, const Layout& layout);

// One update run of the update log.
struct LogEntry {
  std::int64_t at = 0;
  std::string component;
  std::optional<Version> from;
  std::optional<Version> to;
  Outcome outcome;
  std::optional<std::uint64_t> run;

  RPC_REPLY_RECORD(LogEntry, kOpen);
  static constexpr auto members() {
    return std::tuple{field("at", &LogEntry::at, Missing::refused),
                      field("component", &LogEntry::component, Missing::refused),
                      field("from", &LogEntry::from, Missing::refused_in_array),
                      field("to", &LogEntry::to, Missing::refused_in_array),
                      field("outcome", &LogEntry::outcome, Missing::refused),
                      field("run", &LogEntry::run, Missing::defaulted, Written::when_present)};
  }
};

// The events of an update run's transcript, tagged by `event`; any word
// outside the list is `Unrecognised`.
namespace run_event {

struct Began {
  std::string component;
  std::string target;
  std::optional<Version> installed;
  std::string source;
  std::optional<std::string> requested_by;

  RPC_VARIANT(RunEvent, Began, kOpen);
  static constexpr auto members() {
    return std::tuple{field("component", &Began::component, Missing::refused),
                      field("target", &Began::target, Missing::refused),
                      field("installed", &Began::installed, Missing::refused_in_array),
                      field("source", &Began::source, Missing::refused),
                      field("requested_by", &Began::requested_by, Missing::refused_in_array)};
  }
};

struct Phase {
  rpc::Phase phase = rpc::Phase::idle;
  std::optional<std::string> detail;

  RPC_VARIANT(RunEvent, Phase, kOpen);
  static constexpr auto members() {
    return std::tuple{field("phase", &Phase::phase, Missing::refused),
                      field("detail", &Phase::detail, Missing::refused_in_array)};
  }
};

struct Manifest {
  Version version;
  std::string sha256;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> url;
  std::optional<std::string> signed_by;
  std::optional<std::string> source_revision;

  RPC_VARIANT(RunEvent, Manifest, kOpen);
  static constexpr auto members() {
    return std::tuple{field("version", &Manifest::version, Missing::refused),
                      field("sha256", &Manifest::sha256, Missing::refused),
                      field("bytes", &Manifest::bytes, Missing::refused_in_array),
                      field("url", &Manifest::url, Missing::refused_in_array),
                      field("signed_by", &Manifest::signed_by, Missing::refused_in_array),
                      field("source_revision", &Manifest::source_revision,
                            Missing::refused_in_array)};
  }
};

struct Hook {
  std::string hook;
  std::optional<std::int32_t> exit_code;
  std::string output;

  RPC_VARIANT(RunEvent, Hook, kOpen);
  static constexpr auto members() {
    return std::tuple{field("hook", &Hook::hook, Missing::refused),
                      field("exit_code", &Hook::exit_code, Missing::refused_in_array),
                      field("output", &Hook::output, Missing::refused)};
  }
};

struct Unit {
  std::string unit;
  std::string action;
  std::optional<std::string> detail;

  RPC_VARIANT(RunEvent, Unit, kOpen);
  static constexpr auto members() {
    return std::tuple{field("unit", &Unit::unit, Missing::refused),
                      field("action", &Unit::action, Missing::refused),
                      field("detail", &Unit::detail, Missing::refused_in_array)};
  }
};

struct Health {
  bool passed = false;
  std::optional<std::string> detail;

  RPC_VARIANT(RunEvent, Health, kOpen);
  static constexpr auto members() {
    return std::tuple{field("passed", &Health::passed, Missing::refused),
                      field("detail", &Health::detail, Missing::refused_in_array)};
  }
};

struct Note {
  std::string text;

  RPC_VARIANT(RunEvent, Note, kOpen);
  static constexpr auto members() {
    return std::tuple{field("text", &Note::text, Missing::refused)};
  }
};

struct Ended {
  std::optional<Outcome> outcome;
  std::string summary;

  RPC_VARIANT(RunEvent, Ended, kOpen);
  static constexpr auto members() {
    return std::tuple{field("outcome", &Ended::outcome, Missing::refused_in_array),
                      field("summary", &Ended::summary, Missing::refused)};
  }
};

struct Truncated {
  std::uint64_t dropped = 0;

  RPC_VARIANT(RunEvent, Truncated, kOpen);
  static constexpr auto members() {
    return std::tuple{field("dropped", &Truncated::dropped, Missing::refused)};
  }
};

struct Unrecognised {
  RPC_VARIANT(RunEvent, Unrecognised, kOpen);
  static constexpr auto members() { return std::tuple{}; }
};

}  // namespace run_event

using RunEvent =
    std::variant<run_event::Began, run_event::Phase, run_event::Manifest, run_event::Hook,
                 run_event::Unit, run_event::Health, run_event::Note, run_event::Ended,
                 run_event::Truncated, run_event::Unrecognised>;
inline constexpr std::string_view kRunEventWords[] = {
    "began", "phase", "manifest", "hook", "unit", "health", "note", "ended", "truncated"};

// One event of a transcript: `at` and the event's members in one object
// (objects only: "invalid type: sequence, expected struct RunRecord").
struct RunRecord {
  std::int64_t at = 0;
  RunEvent event;

  bool operator==(const RunRecord&) const = default;
};

}  // namespace rpc

template <>
struct records::ValueReader<rpc::Phase> {
  static records::Outcome read(const records::Node& node, rpc::Phase& out) {
    return records::read_variant(node, out, rpc::kPhaseWords);
  }
};

template <>
struct records::ValueReader<rpc::Outcome> {
  static records::Outcome read(const records::Node& node, rpc::Outcome& out);
};

template <>
struct records::ValueReader<rpc::RunRecord> {
  static records::Outcome read(const records::Node& node, rpc::RunRecord& out);
};
