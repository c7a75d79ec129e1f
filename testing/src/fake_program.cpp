/*
 * Writes a shell script into the folder's bin directory, makes it executable and puts that
 * directory first on this process's PATH.
 */
#include "testing/fake_program.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace testing {

void fake_program(const TempFolder& folder, std::string_view name, std::string_view script) {
  const auto path =
      folder.write("bin/" + std::string(name), "#!/bin/sh\n" + std::string(script) + "\n");
  ::chmod(path.c_str(), 0755);
  // An empty PATH is treated like an unset one, so no trailing colon is left behind.
  const char* old = std::getenv("PATH");
  const std::string bin = (folder / "bin").string();
  ::setenv("PATH", (old != nullptr && *old != '\0' ? bin + ":" + old : bin).c_str(), 1);
}

}  // namespace testing
