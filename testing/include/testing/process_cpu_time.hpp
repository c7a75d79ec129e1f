#pragma once
// User and system time a process has used so far, ended threads included,
// read from /proc/<pid>/stat; zero when the process is gone. Any thread.
#include <sys/types.h>

#include <chrono>

namespace testing {

std::chrono::nanoseconds process_cpu_time(pid_t pid);

}  // namespace testing
