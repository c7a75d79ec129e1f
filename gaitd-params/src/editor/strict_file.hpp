#pragma once
// The parameter file read as strictly as an edit needs: every key must be one
// this build declares, so that nothing an edit cannot see is written back.
#include <filesystem>
#include <string>

#include "gaitd_params/params.hpp"
#include "zorl/error.hpp"

namespace gaitd_params {

struct StrictFile {
  std::string text;
  Params params;
};

// No range tests. A missing file reads as the empty text. Fails with "cannot
// read {path}: {error}" or "{path}: {reader's text}".
zorl::Result<StrictFile> read_strict_file(const std::filesystem::path& path);

}  // namespace gaitd_params
