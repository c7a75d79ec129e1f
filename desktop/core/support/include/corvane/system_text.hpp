#pragma once
// The system's own description of an error number (`errno`).

#include <string>

namespace corvane {

std::string system_text(int error);

}  // namespace corvane
