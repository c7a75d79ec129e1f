/*
 * Runs a command through popen and returns what it wrote to standard output, read to the end of
 * the stream; the exit status is not reported.
 */
#include "testing/shell_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

namespace testing {

std::string shell_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    ADD_FAILURE() << "cannot run sh for: " << command;
    return out;
  }
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
    out.append(buffer.data(), n);
  return out;
}

}  // namespace testing
