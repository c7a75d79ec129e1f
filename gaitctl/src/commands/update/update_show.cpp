/*
 * Prints the result of an update command. update_show chooses between readable text for status,
 * log and show and indented JSON for the rest. The text printers first read the JSON into records
 * and fall back to the indented JSON when that fails, so a reply of unexpected shape is still
 * shown. A run transcript is followed by a section from the system journal, for which
 * journal_section builds a journalctl query and either runs it or only shows it.
 */
#include <gaitctl/commands/report/version_report.hpp>
#include <gaitctl/commands/shared/update_texts.hpp>
#include <gaitctl/commands/update/collected_run.hpp>
#include <gaitctl/commands/update/shell_quote.hpp>
#include <gaitctl/commands/update/update.hpp>
#include <gaitctl/commands/update/update_transcript.hpp>
#include <gaitctl/commands/update/utc_time.hpp>
#include <json/reader.hpp>
#include <json/writer.hpp>
#include <rpc/record_text.hpp>
#include <rpc/update_status.hpp>
#include <rpc/update_transcript.hpp>
#include <zorl/utf8.hpp>
#include <zorl/white_space.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <limits>

namespace gaitctl::commands {

namespace {

// Whole, NUL bytes of daemon texts included.
void print_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string health_text(const rpc::ComponentStatus& status) {
  // healthy has three cases: absent means no probe, true means healthy whatever degraded says, and
  // false brings in degraded to choose the prefix of the reason.
  if (!status.healthy) return "no probe";
  if (*status.healthy) return "healthy";
  const std::string reason = status.reason.value_or("no reason given");
  return (status.degraded ? "degraded: " : "UNHEALTHY: ") + reason;
}

void print_status(const json::Value& result) {
  auto components = json::read_value<std::vector<rpc::ComponentStatus>>(result);
  if (!components) return print_json_pretty(result);
  // Read once, so the freshness of all components is measured against the same moment.
  const std::int64_t now = wall_clock_seconds();
  std::string out;
  for (const rpc::ComponentStatus& c : *components) {
    out +=
        fmt::format("{}: {} ({})\n", c.component,
                    c.installed ? c.installed->to_string() : std::string("none"), health_text(c));
    if (c.pinned) out += fmt::format("  pinned to {}\n", c.pinned->to_string());
    if (c.last_attempt)
      out += fmt::format("  last attempt: {}\n", rpc::compact_text(*c.last_attempt));
    if (c.last_checked) {
      if (auto text = source_freshness_text(answered_freshness(*c.last_checked, now)))
        out += fmt::format("  {}\n", *text);
    }
    if (c.last_check_attempt && c.last_check_attempt->error)
      out += fmt::format("  last check failed: {}\n", *c.last_check_attempt->error);
  }
  print_text(out);
}

void print_log(const json::Value& result) {
  auto entries = json::read_value<std::vector<rpc::LogEntry>>(result);
  if (!entries) return print_json_pretty(result);
  std::string out;
  for (const rpc::LogEntry& entry : *entries) out += update_log_line(entry) + "\n";
  print_text(out);
}

// The lines are views into text, so the caller has to keep that buffer alive. A carriage return is
// removed only in front of a line break, and a final line break adds no empty line: "a\r\nb\n"
// gives a and b.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The journal of the run's window, after the transcript. The command line
// shown is quoted for pasting, since unit names come from patchd's records;
// the query itself is run without a shell.
std::string journal_section(const rpc::RunTranscript& t, bool run_query) {
  // Needs at least one event, since front and back of an empty list are undefined;
  // print_transcript checks this.
  const std::int64_t start = t.events.front().at;
  const std::int64_t last = t.events.back().at;
  // The window runs to 60 seconds past the last event, so 1000 gives 1060. Close to the largest
  // value the sum would overflow, and the end is held at that maximum instead.
  const std::int64_t end = last > std::numeric_limits<std::int64_t>::max() - 60
                               ? std::numeric_limits<std::int64_t>::max()
                               : last + 60;
  const std::vector<std::string> query = transcript::journal_lines(start, end, update_run_units(t));
  const std::string command_line = shell_command_line(query);

  std::string out = fmt::format("\n  ── journal · {} to {} UTC ──\n", journal_time_text(start),
                                journal_time_text(end));
  // Without permission to run the query, the section still shows the command for the user to run.
  if (!run_query) return out + fmt::format("  {}\n", command_line);
  auto run = run_collected(query);
  if (!run) {
    return out + fmt::format("  could not run journalctl: {}\n  {}\n", os_error(run.error()),
                             command_line);
  }
  // The command's own error text becomes the reason. It is cleaned of invalid UTF-8 into a named
  // string because the trimmed text may refer to it.
  if (!run->succeeded) {
    const std::string errors = zorl::replace_invalid_utf8(run->errors);
    return out + fmt::format("  could not be read: {}\n  {}\n", zorl::trim_white_space(errors),
                             command_line);
  }
  // Has to stay a named variable, because the loop below walks over views into it.
  const std::string text = zorl::replace_invalid_utf8(run->output);
  bool kept = false;
  for (std::string_view line : output_lines(text)) {
    if (!transcript::hook_output(line)) continue;
    out += fmt::format("  {}\n", line);
    kept = true;
  }
  // Set only by a line that passed the filter, so a journal holding nothing but filtered lines
  // also ends in this hint.
  if (!kept) {
    out +=
        "  nothing, which on this board usually means no permission to read system logs \n"
        "               rather than an update that logged nothing. Try it directly:\n";
    out += fmt::format("  sudo {}\n", command_line);
  }
  return out;
}

void print_transcript(const json::Value& result, bool run_query) {
  auto transcript = json::read_value<rpc::RunTranscript>(result);
  if (!transcript) return print_json_pretty(result);
  // The local variable has the same name as the namespace, but lookup of a name before :: ignores
  // variables, so this still reaches transcript::render.
  std::string out = transcript::render(*transcript);
  print_text(out);
  std::fflush(stdout);  // the transcript stands even while the journal is read
  // A run without events has no time window to ask the journal about.
  if (!transcript->events.empty()) print_text(journal_section(*transcript, run_query));
}

}  // namespace

void print_json_pretty(const json::Value& value) {
  std::string out = json::to_pretty_string(value);
  out.push_back('\n');
  print_text(out);
}

void update_show(const UpdateCommand& command, const json::Value& result) {
  // The json flag of status and show sends them past the text printers to the JSON output at the
  // end.
  if (const auto* status = std::get_if<update::StatusArgs>(&command); status && !status->json)
    return print_status(result);
  if (std::holds_alternative<update::Log>(command)) return print_log(result);
  if (const auto* show = std::get_if<update::Show>(&command); show && !show->json)
    return print_transcript(result, !show->no_journal);
  print_json_pretty(result);
}

}  // namespace gaitctl::commands
