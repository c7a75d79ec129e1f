#include "console_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padbridge_test {

ConsoleCapture::ConsoleCapture() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe for the console";
  read_fd_ = ends[0];
  write_fd_ = ends[1];
  console_ = padbridge::Console(write_fd_);
}

ConsoleCapture::~ConsoleCapture() {
  close(read_fd_);
  close(write_fd_);
}

std::string ConsoleCapture::take() {
  std::string text;
  char buffer[4096];
  ssize_t length;
  while ((length = read(read_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, length);
  return text;
}

}  // namespace padbridge_test
