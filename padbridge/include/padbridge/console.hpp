#pragma once
// Where the bridge's messages go: standard error in the program, a pipe in
// tests. Each message is formatted into a fixed buffer and written at once,
// so lines never interleave and nothing is allocated.
namespace padbridge {

class Console {
 public:
  explicit Console(int fd) : fd_(fd) {}

  // A printf-style message; the format carries its own line end.
  void say(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `prefix`, ": " and the text of the current errno, as perror writes it.
  void system_error(const char* prefix);

 private:
  void write_all(const char* text, int length);

  int fd_;
};

}  // namespace padbridge
