#pragma once
#include <filesystem>
#include <string_view>

#include "gaitd_params/manifest.hpp"

namespace gaitd_params {

// A file named relative to the installed set; an absolute name stands alone.
inline std::filesystem::path in_installed_set(std::string_view name) {
  return std::filesystem::path(INSTALLED_SET_DIR) / name;
}

}  // namespace gaitd_params
