// Chorale scores are written by hand and copied between robots: any bytes
// must give a score that keeps the model's rules, or a problem that names a
// line of the text as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "chorale_checks.hpp"
#include "gaitd/chorale/text_score.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = gaitd::chorale::parse_text_score(text);
  if (read) {
    check_score(*read);
    return 0;
  }
  const gaitd::chorale::ParseError& error = read.error();
  const bool whole_text = error.line == 0 && error.text.empty();
  if (!whole_text && (error.line == 0 || text.find(error.text) == std::string_view::npos)) {
    std::fprintf(stderr, "the problem names no line of the text: %s\n", error.debug().c_str());
    std::abort();
  }
  return 0;
}
