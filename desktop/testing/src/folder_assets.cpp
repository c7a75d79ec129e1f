/*
 * Reads a whole file under the root folder for a path with a leading slash, or gives nothing.
 */
#include "corvane/testing/folder_assets.hpp"

#include <fstream>
#include <iterator>

namespace corvane::testing {

std::optional<std::vector<std::uint8_t>> FolderAssets::get(const std::string& path) const {
  if (!path.starts_with('/') || path.find("..") != std::string::npos) return std::nullopt;
  std::ifstream file(root_ / path.substr(1), std::ios::binary);
  // On Linux a stream can open a folder too, hence the second test.
  if (!file || std::filesystem::is_directory(root_ / path.substr(1))) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace corvane::testing
