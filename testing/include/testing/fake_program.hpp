#pragma once
// A stand-in for a system program (`arecord`, `aplay`, ...): a shell script
// under `folder`/bin, put first on this test process's PATH.
#include <string>
#include <string_view>

#include "testing/temp_folder.hpp"

namespace testing {

// Writes "#!/bin/sh\n" + `script` as `folder`/bin/`name`, executable, and
// prepends `folder`/bin to PATH.
void fake_program(const TempFolder& folder, std::string_view name, std::string_view script);

}  // namespace testing
