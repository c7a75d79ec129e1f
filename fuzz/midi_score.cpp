// MIDI files come from anywhere: any bytes must give a score that keeps the
// model's rules, or an error that stops reading inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "chorale_checks.hpp"
#include "gaitd/chorale/midi_score.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read = gaitd::chorale::parse_midi_score(std::span(data, size));
  if (read) {
    check_score(read->score);
    return 0;
  }
  if (read.error().at > size) {
    std::fprintf(stderr, "reading stopped past the data: %s\n", read.error().debug().c_str());
    std::abort();
  }
  return 0;
}
