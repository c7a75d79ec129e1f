#pragma once
// The readable account of an update run and of the update log, and the
// pieces with which `update show` splices the system journal of the run's
// time window under it.
//
// `transcript::render`: a heading (run, component, start, summaries, what was
// asked for, a warning when the run has no ending), one line per event with
// its UTC time of day, the gap since the event before, a label and a detail,
// continuation lines for a manifest's URL and a hook's output, and the range
// of runs still kept. Every line ends with "\n".
//
// Pure; any thread.
#include <rpc/update_records.hpp>
#include <rpc/update_transcript.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gaitctl::commands {

namespace transcript {

std::string render(const rpc::RunTranscript& transcript);

// "journalctl", "--utc", "--no-pager", "--since=@<since>", "--until=@<until>",
// then "--unit=<unit>" for each unit. Runs nothing.
std::vector<std::string> journal_lines(std::int64_t since, std::int64_t until,
                                       const std::vector<std::string>& units);

// Whether one line of journal output is shown: not the update daemon's hook
// runner (the transcript holds its output already), not the journal's
// no-entries marker.
bool hook_output(std::string_view line);

}  // namespace transcript

// "patchd", then each unit that a unit event names, first appearance first,
// none twice.
std::vector<std::string> update_run_units(const rpc::RunTranscript& transcript);

// "  12  2023-11-14 22:13:20  daemon     0.14.0 → 0.15.1: applied"; "   -"
// in place of a missing run number. No line feed.
std::string update_log_line(const rpc::LogEntry& entry);

}  // namespace gaitctl::commands
