#pragma once

#include <sys/types.h>

#include <optional>

namespace ferrox::bench {

// What a process has used so far, summed over its threads as they are now.
// A thread that ended in between takes its share with it: measure over a
// stretch in which the program starts and ends no threads.
struct ProcessUsage {
  // Time on a CPU, user and system, in seconds: the scheduler's own count
  // (/proc/PID/task/TID/schedstat, nanoseconds), much finer than the clock
  // ticks of utime and stime, which could not tell 0.1 % over 10 s from 0.
  double cpuSeconds = 0;
  // Context switches, voluntary and not: each wake-up of a thread that
  // waits for an event or a timer is one.
  long long switches = 0;
  int threads = 0;
};

// One quiet stretch of a program.
struct IdleStretch {
  double cpuPercent = 0;        // of one core
  double wakeUpsPerSecond = 0;  // context switches of all its threads
};

// Empty when the process is gone.
std::optional<ProcessUsage> UsageOf(pid_t pid);

}  // namespace ferrox::bench
