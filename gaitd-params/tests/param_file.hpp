#pragma once
// A temporary folder holding parameter files written by a test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "gaitd_params/params.hpp"
#include "testing/temp_folder.hpp"

namespace gaitd_params::testing {

class ParamDir {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }

  std::filesystem::path write(std::string_view text, std::string_view name = "gaitd.toml") const {
    return dir_.write(name, text);
  }

  // Loads `text` as a file that must exist.
  std::expected<Params, LoadError> load_text(std::string_view text) const {
    return load(write(text), true);
  }

 private:
  ::testing::TempFolder dir_{"gaitd-params"};
};

// Whether a load failed in the way `Variant` names (reading, parsing, ...).
template <class Variant>
bool holds(const LoadError& error) {
  return std::holds_alternative<Variant>(error.error);
}

}  // namespace gaitd_params::testing
