/*
 * Turns error codes into exit statuses and formats or prints error text.
 */
#include <gaitctl/tool_error.hpp>

#include <cstdio>
#include <cstring>

namespace gaitctl {

std::uint8_t status_for_code(std::int32_t code) {
  static constexpr std::uint8_t kByCode[] = {4, 1, 2, 5, 1, 5, 5, 1, 1, 1, 5, 5, 5, 6};
  if (code < 1 || code > 14) return kLocalFailure;
  // Codes start at 1: code 3 reads index 2 and gives 2.
  return kByCode[code - 1];
}

int report(const ToolError& error) {
  if (!error.message.empty()) std::fprintf(stderr, "error: %s\n", error.message.c_str());
  return error.status;
}

std::string os_error(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

}  // namespace gaitctl
