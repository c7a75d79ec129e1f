#pragma once
// The first moments of every child, between the start and the program.
//
// posix_spawn can neither arm the parent-death signal nor give glibc's
// reserved signals their default action, and a copy of the parent's own
// program that does both costs that program's whole start (tens of
// megabytes to load and relocate). So the child is started as posix_spawn
// starts one, sharing the parent's memory while the starting thread waits,
// and runs a few system calls of its own before the program: it resets every
// signal to its default action and unblocks them, takes default scheduling,
// wires its standard streams, closes every other descriptor, arms the
// parent-death signal (making sure its parent is still the one that started
// it) and runs the program.
//
// Everything is prepared by the parent; the child only reads it and makes
// system calls.
#include <sys/types.h>

#include <array>

namespace zorl::detail {

// Exit status of a child whose parent was gone before it was armed.
inline constexpr int CHILD_PARENT_GONE = 125;

struct ChildPlan {
  // Paths to try in turn, as execvp would (the PATH directories, or the one
  // path given); null-terminated.
  const char* const* candidates = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // The descriptor for each standard stream, or -1 to keep the parent's.
  // None of them is itself 0, 1 or 2 unless it stays where it is.
  std::array<int, 3> streams{-1, -1, -1};
  bool new_session = false;
  // The process the child must die with, or 0.
  pid_t parent = 0;
  // Descriptors above 2 to close one by one where the kernel cannot close
  // them all at once: up to this limit.
  int descriptor_limit = 1024;
};

// Starts the child; its process id, or -1 with the reason in `error`: the
// start's, or the errno of the program's exec.
pid_t start_child(const ChildPlan& plan, int& error);

}  // namespace zorl::detail
