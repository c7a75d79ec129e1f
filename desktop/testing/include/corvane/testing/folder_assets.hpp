#pragma once
// Page files read from a folder on disk at each lookup, for tests that serve
// a front end without embedding it. Paths that leave the folder find nothing.

#include <filesystem>

#include "corvane/platform/assets.hpp"

namespace corvane::testing {

class FolderAssets final : public platform::Assets {
 public:
  explicit FolderAssets(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<std::vector<std::uint8_t>> get(const std::string& path) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace corvane::testing
