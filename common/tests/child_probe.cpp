// A parent for the tests of dying with it: starts `sleep` that must die with
// this process, prints its process id and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "zorl/child_process.hpp"

int main() {
  auto child = zorl::ChildProcess::spawn({"sleep", "1000"}, {.die_with_parent = true});
  if (!child) return 1;
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
