// The raw Unix-socket echo as a program of its own, so that the real-program
// benchmark measures it the same way as the daemon: `unix_echo <socket>`.
#include <unistd.h>

#include <cstdio>

#include "unix_echo.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: unix_echo <socket>\n", stderr);
    return 2;
  }
  bench::UnixEcho echo(argv[1]);
  for (;;) ::pause();
}
