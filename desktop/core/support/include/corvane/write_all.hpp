#pragma once
// Writing a whole buffer to a descriptor. Any thread.

#include <string_view>

namespace corvane {

// Writes every byte, going on after short writes and interruptions; false
// at the first failure (what was written stays written).
bool write_all(int fd, std::string_view bytes);

}  // namespace corvane
