// Any bytes either fail to parse or round-trip: written, read and written
// again they give the same text, compact and pretty alike.
#include <json/reader.hpp>
#include <json/writer.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Returns on success and ends the process otherwise, so code after a call may rely on `ok`. The
// abort is what makes the fuzzer keep the input; `%s` prints the text up to its first NUL byte.
void require(bool ok, const char* what, const std::string& text) {
  if (ok) return;
  std::fprintf(stderr, "json_roundtrip: %s\n%s\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;

  const std::string first = json::to_string(*value);
  auto again = json::parse(first);
  // Has to come before the next line, which dereferences `again`; `require` does not return on
  // failure.
  require(again.has_value(), "written text does not parse", first);
  require(*again == *value, "written text reads as another value", first);
  require(json::to_string(*again) == first, "second writing differs", first);

  const std::string pretty = json::to_pretty_string(*value);
  auto from_pretty = json::parse(pretty);
  require(from_pretty.has_value(), "pretty text does not parse", pretty);
  // Compared through the compact text, whose stability was checked above, so a mismatch points at
  // the pretty form or its reading.
  require(json::to_string(*from_pretty) == first, "pretty text reads as another value", pretty);
  require(json::to_pretty_string(*from_pretty) == pretty, "second pretty writing differs", pretty);
  return 0;
}
