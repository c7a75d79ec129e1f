/*
 * Makes a uniquely named directory under the system's temporary path, aborting if it cannot, and
 * removes the whole tree on destruction.
 */
#include "corvane/testing/temp_dir.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace corvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace corvane::testing
