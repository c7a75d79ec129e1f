/*
 * Reads the parameter file once and returns its text together with the parameters parsed from that
 * same text; `text` is moved out only after the parse has used it.
 */
#include "editor/strict_file.hpp"

#include "gaitd_params/file_text.hpp"

namespace gaitd_params {

zorl::Result<StrictFile> read_strict_file(const std::filesystem::path& path) {
  const std::string shown = path.string();
  std::string text;
  if (auto read = read_utf8_file(path)) {
    text = std::move(*read);
  } else if (!read.error().not_found()) {
    return zorl::fail("cannot read " + shown + ": " + read.error().text);
  }
  auto params = read_strict(text);
  if (!params) return zorl::fail(shown + ": " + params.error());
  return StrictFile{std::move(text), std::move(*params)};
}

}  // namespace gaitd_params
