/*
 * Adds up a process's user and system CPU time from its Linux /proc stat entry; the result is zero
 * when that entry cannot be read.
 */
#include "testing/process_cpu_time.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testing {

std::chrono::nanoseconds process_cpu_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto name_end = all.rfind(')');
  if (name_end == std::string::npos) return {};
  // Fields after the command name, which ends with the last ')'.
  std::istringstream fields(all.substr(name_end + 2));
  std::string skip;
  // The text starts at field 3, so eleven reads drop fields 3 to 13 and leave user time, field 14,
  // next.
  for (int field = 3; field < 14; ++field) fields >> skip;
  long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::nanoseconds((user + system) * 1'000'000'000LL / ::sysconf(_SC_CLK_TCK));
}

}  // namespace testing
