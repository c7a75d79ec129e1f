#pragma once
// A console whose messages land in a pipe that the test reads back.
#include <string>

#include "padbridge/console.hpp"

namespace padbridge_test {

class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  padbridge::Console& console() { return console_; }
  // What was written since the last call.
  std::string take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  padbridge::Console console_{-1};
};

}  // namespace padbridge_test
