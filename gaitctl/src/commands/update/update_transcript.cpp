/*
 * Builds the text of one update run, the journal query that goes with it and the lines of the
 * update log. render writes a heading and then one line per event, with the time, the distance
 * from the event before and a label and detail from event_line; manifest addresses and hook output
 * follow below their event behind a bar. update_run_units collects the units named by the run, and
 * journal_lines turns such a list and a time window into journalctl arguments. Nothing here prints
 * or runs anything.
 */
#include <gaitctl/commands/update/update_transcript.hpp>

#include <gaitctl/commands/shared/report_text.hpp>
#include <gaitctl/commands/shared/update_texts.hpp>
#include <gaitctl/commands/update/utc_time.hpp>
#include <zorl/utf8.hpp>
#include <zorl/white_space.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <variant>

namespace gaitctl::commands {

namespace {

namespace event = rpc::run_event;

// The first `keep` characters and "…" when the text is longer.
std::string shortened(std::string_view text, std::size_t keep) {
  // Counts whole UTF-8 characters, not bytes, so the cut does not fall inside one; a byte that
  // starts no valid sequence counts as one character. With keep 8, abcdefghij becomes abcdefgh…
  // while a text of exactly 8 characters comes back unchanged.
  std::size_t at = 0;
  for (std::size_t kept = 0; kept < keep && at < text.size(); ++kept) {
    const std::size_t length = zorl::utf8_sequence_length(text.substr(at));
    at += length == 0 ? 1 : length;
  }
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "…";
}

std::string_view without_trailing_white_space(std::string_view text) {
  // Scans from the front because UTF-8 is decoded forwards, and remembers the end of the last
  // character that is not white space. An invalid byte counts as text and is kept. The result is a
  // view into the argument.
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const zorl::Utf8Character c = zorl::utf8_front(text.substr(at));
    const std::size_t length = c.length == 0 ? 1 : c.length;
    if (c.length == 0 || !zorl::is_white_space(c.code_point)) end = at + length;
    at += length;
  }
  return text.substr(0, end);
}

std::string_view phase_label(rpc::Phase phase) {
  // Indexed by the numeric value of rpc::Phase without a bounds check, so a change to that enum
  // needs the same change here.
  static constexpr std::string_view labels[] = {
      "idle",     "preflight", "checking", "downloading", "verifying",  "extracting",  "pre-hook",
      "swapping", "post-hook", "applying", "health gate", "committing", "ROLLING BACK"};
  return labels[static_cast<std::size_t>(phase)];
}

std::string size_text(std::uint64_t bytes) {
  if (bytes <= 999) return fmt::format("{} B", bytes);
  static constexpr std::string_view units[] = {"kB", "MB", "GB"};
  double x = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Units are steps of 1000: 1500 bytes give 1.5 kB and 12345678 give 12.3 MB. The second
  // condition stops at the last unit, so larger sizes stay in GB.
  while (x >= 1000.0 && unit + 1 < std::size(units)) {
    x /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, units[unit]);
}

// Never shown for the first event, nor when the clock did not move forward.
std::string offset_text(const rpc::RunRecord* before, const rpc::RunRecord& record) {
  if (before == nullptr) return {};
  // Subtracting in 128 bits keeps two far apart 64-bit times from overflowing.
  const __int128 d = static_cast<__int128>(record.at) - before->at;
  if (d <= 0) return {};
  const auto seconds = static_cast<std::uint64_t>(d);
  if (seconds <= 59) return fmt::format("+{}s", seconds);
  if (seconds <= 3599) return fmt::format("+{}m{:02}s", seconds / 60, seconds % 60);
  // A gap of 5 seconds gives +5s, 75 gives +1m15s and 3725 gives +1h02m, where the seconds are
  // dropped.
  return fmt::format("+{}h{:02}m", seconds / 3600, seconds % 3600 / 60);
}

// label is only a view, so it has to point at text that outlives the struct, such as a literal or
// an entry of the static table in phase_label.
struct EventLine {
  std::string_view label;
  std::string detail;
};

EventLine event_line(const rpc::RunEvent& e) {
  if (const auto* p = std::get_if<event::Phase>(&e))
    return {phase_label(p->phase), p->detail.value_or("")};
  if (const auto* m = std::get_if<event::Manifest>(&e)) {
    // The version and the shortened sha256 are always listed; the other pieces appear only when
    // the event has them.
    std::vector<std::string> pieces{m->version.to_string()};
    if (m->bytes) pieces.push_back(size_text(*m->bytes));
    pieces.push_back("sha256 " + shortened(m->sha256, 8));
    if (m->signed_by) pieces.push_back("signed by " + *m->signed_by);
    if (m->source_revision) pieces.push_back("rev " + shortened(*m->source_revision, 7));
    return {"manifest", fmt::format("{}", fmt::join(pieces, " · "))};
  }
  if (const auto* h = std::get_if<event::Hook>(&e)) {
    // An exit code of zero or none at all leaves just the hook's name.
    if (h->exit_code && *h->exit_code != 0)
      return {"hook", fmt::format("{}, exit {}", h->hook, *h->exit_code)};
    return {"hook", h->hook};
  }
  if (const auto* u = std::get_if<event::Unit>(&e)) {
    if (u->detail) return {"unit", fmt::format("{}: {} — {}", u->unit, u->action, *u->detail)};
    return {"unit", fmt::format("{}: {}", u->unit, u->action)};
  }
  if (const auto* h = std::get_if<event::Health>(&e)) {
    if (h->passed)
      return {"health", h->detail ? "passed — " + *h->detail : "the robot reported healthy"};
    return {"health", h->detail ? "FAILED — " + *h->detail : "FAILED"};
  }
  if (const auto* n = std::get_if<event::Note>(&e)) return {"note", n->text};
  if (const auto* end = std::get_if<event::Ended>(&e)) return {"ended", end->summary};
  if (const auto* t = std::get_if<event::Truncated>(&e))
    return {"truncated", fmt::format("{} further events were not recorded", t->dropped)};
  // Reached by each event type not tested above. Began is one of them, but render skips it before
  // calling this function.
  return {"?", "an event from a newer release, which this gaitctl cannot read"};
}

void continuation(std::string& out, std::string_view text) {
  // The 33 columns come from the format in render: 2 blanks, 8 for the time, 2, 7 for the offset,
  // 2 and 12 for the label. The bar thus stands right behind the label, and a change to that
  // format has to be repeated here.
  out.append(33, ' ');
  out += "│ ";
  out += text;
  out.push_back('\n');
}

// One line per piece between "\n"s; a final "\n" opens no empty last line.
void hook_output_lines(std::string& out, std::string_view output) {
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view piece = output.substr(0, end);
    // Unlike output_lines, this also strips a carriage return from a last piece that has no line
    // break.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    continuation(out, piece);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
}

void heading(std::string& out, const rpc::RunTranscript& t) {
  const std::string start =
      t.events.empty() ? "no events recorded" : journal_time_text(t.events.front().at) + " UTC";
  out += fmt::format("run {} · {} · {}\n", t.run, t.component, start);
  bool ended = false;
  // Goes through the events once for the ending and again for the start, so the verdict stands
  // above the request although it is recorded later.
  for (const rpc::RunRecord& record : t.events) {
    if (const auto* end = std::get_if<event::Ended>(&record.event)) {
      out += fmt::format("  {}\n", end->summary);
      ended = true;
    }
  }
  for (const rpc::RunRecord& record : t.events) {
    const auto* began = std::get_if<event::Began>(&record.event);
    if (began == nullptr) continue;
    const std::string onto = began->installed ? ", onto " + began->installed->to_string() : "";
    out += fmt::format("  asked for {}, from {}{}\n", began->target, began->source, onto);
    if (began->requested_by) out += fmt::format("  requested by {}\n", *began->requested_by);
  }
  // A run with no events is left out, since the first heading line already says that none were
  // recorded.
  if (!t.events.empty() && !ended) {
    out +=
        "  this run has no ending: it was cut short, most likely by patchd restarting itself\n"
        "  or by the power going away. A later run carries the verdict — check the newest.\n";
  }
  out.push_back('\n');
}

}  // namespace

namespace transcript {

std::string render(const rpc::RunTranscript& t) {
  std::string out;
  heading(out, t);
  const rpc::RunRecord* before = nullptr;
  for (const rpc::RunRecord& record : t.events) {
    // Advances before the Began test below, so the first line shown after a Began event still gets
    // its offset from that event.
    const rpc::RunRecord* previous = std::exchange(before, &record);
    if (std::holds_alternative<event::Began>(record.event)) continue;
    const EventLine line = event_line(record.event);
    const std::string text =
        fmt::format("  {}  {:>7}  {} {}", utc_time_of_day(record.at), offset_text(previous, record),
                    pad_right(line.label, 12), line.detail);
    // An event without detail would otherwise end in the blanks that pad its label.
    out += without_trailing_white_space(text);
    out.push_back('\n');
    if (const auto* m = std::get_if<event::Manifest>(&record.event); m && m->url)
      continuation(out, *m->url);
    if (const auto* h = std::get_if<event::Hook>(&record.event)) hook_output_lines(out, h->output);
  }
  // A single kept run gives equal ends and no hint. The back is printed first: a front of 12 and a
  // back of 3 read as runs 3 to 12.
  if (!t.available.empty() && t.available.front() != t.available.back()) {
    out += fmt::format("\n  runs {} to {} are kept · `gaitctl update log` says what each did\n",
                       t.available.back(), t.available.front());
  }
  return out;
}

std::vector<std::string> journal_lines(std::int64_t since, std::int64_t until,
                                       const std::vector<std::string>& units) {
  // One element per argument, ready to run without a shell. The @ marks a time in seconds since
  // 1970, and several --unit options widen the match to entries of any of them.
  std::vector<std::string> lines{"journalctl", "--utc", "--no-pager",
                                 fmt::format("--since=@{}", since),
                                 fmt::format("--until=@{}", until)};
  for (const std::string& unit : units) lines.push_back("--unit=" + unit);
  return lines;
}

bool hook_output(std::string_view line) {
  // True means that the journal section keeps the line. Lines with this marker and journalctl's
  // own remark about an empty result are dropped.
  if (line.find("updater::hooks:") != std::string_view::npos) return false;
  return !zorl::trim_white_space(line).starts_with("-- No entries --");
}

}  // namespace transcript

std::vector<std::string> update_run_units(const rpc::RunTranscript& t) {
  // patchd always comes first, then each unit once in order of appearance: events for gaitd,
  // visord and gaitd give patchd, gaitd, visord.
  std::vector<std::string> units{"patchd"};
  for (const rpc::RunRecord& record : t.events) {
    const auto* unit = std::get_if<event::Unit>(&record.event);
    if (unit != nullptr && std::find(units.begin(), units.end(), unit->unit) == units.end())
      units.push_back(unit->unit);
  }
  return units;
}

std::string update_log_line(const rpc::LogEntry& entry) {
  // The dash is padded to the same four columns as a run number, so the times line up.
  const std::string run = entry.run ? fmt::format("{:>4}", *entry.run) : "   -";
  return fmt::format("{}  {}  {} {}", run, journal_time_text(entry.at),
                     pad_right(entry.component, 10), applied_line(entry));
}

}  // namespace gaitctl::commands
