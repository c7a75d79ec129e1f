/*
 * Reports progress on stderr, rewriting one line in place on a terminal and writing a new line for
 * each change of phase or ten-percent step elsewhere. The state that links one call to the next is
 * shared by the process and guarded by its mutex.
 */
#include <gaitctl/progress_line.hpp>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace gaitctl {

namespace {

struct ProgressLine {
  std::mutex mutex;
  std::optional<rpc::Phase> last;  // none: no line open on a terminal, the next one is written
  unsigned bucket = 0;             // tens of the percent last written, 10 for 100 and more
};

ProgressLine& progress_line() {
  static ProgressLine line;
  return line;
}

}  // namespace

void print_progress(const rpc::Progress& progress) {
  ProgressLine& line = progress_line();
  std::lock_guard lock(line.mutex);
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const std::string phase(rpc::display_name(progress.phase));
  if (progress.percent) {
    const unsigned percent = *progress.percent;
    if (terminal) {
      // No newline follows, so the next percentage overwrites this one; `last` records that the
      // line is still open.
      std::fprintf(stderr, "\r  %s %u%%", phase.c_str(), percent);
      if (percent >= 100) {
        std::fputc('\n', stderr);
        line.last.reset();
      } else {
        line.last = progress.phase;
        line.bucket = 0;
      }
      std::fflush(stderr);
      return;
    }
    // 37 and 39 both fall in bucket 3, so the second writes nothing; 40 starts bucket 4.
    const unsigned bucket = percent >= 100 ? 10 : percent / 10;
    if (!line.last || *line.last != progress.phase || line.bucket != bucket) {
      line.last = progress.phase;
      line.bucket = bucket;
      std::fprintf(stderr, "  %s %u%%\n", phase.c_str(), percent);
    }
    return;
  }
  // Closes the open percentage line, or this phase would be printed onto its end.
  if (terminal && line.last) std::fputc('\n', stderr);
  line.last.reset();
  std::fprintf(stderr, "  %s\n", phase.c_str());
}

}  // namespace gaitctl
