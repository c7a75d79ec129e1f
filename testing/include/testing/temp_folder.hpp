#pragma once
// A temporary folder for one test, removed with everything in it at the end.
// Every fixed path of the system has a seam; tests point it here.
#include <filesystem>
#include <string>
#include <string_view>

namespace testing {

class TempFolder {
 public:
  // The folder is created under the system's temporary folder, its name
  // starting with `prefix`. Failing to create it fails the current test.
  explicit TempFolder(std::string_view prefix = "zorl");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `text` to `name` (inner folders are created) and returns the path.
  std::filesystem::path write(std::string_view name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file, bytes as they are; empty when it can't be read.
std::string file_text(const std::filesystem::path& path);

}  // namespace testing
