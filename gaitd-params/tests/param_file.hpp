#pragma once
// A temporary folder holding parameter files written by a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "gaitd_params/params.hpp"

namespace gaitd_params::testing {

class ParamDir {
 public:
  ParamDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gaitd-params-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }
  ~ParamDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ParamDir(const ParamDir&) = delete;
  ParamDir& operator=(const ParamDir&) = delete;

  const std::filesystem::path& root() const { return root_; }

  std::filesystem::path write(std::string_view text, std::string_view name = "gaitd.toml") const {
    const auto path = root_ / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Loads `text` as a file that must exist.
  std::expected<Params, LoadError> load_text(std::string_view text) const {
    return load(write(text), true);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace gaitd_params::testing
