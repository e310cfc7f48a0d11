#pragma once

// A program at rest waits for its events: a loop that spins instead (a
// timer of zero length re-armed without end, a notifier on an event that is
// always there, a message loop that never waits) shows as processor time.
// The guard here is a fault margin, not a timing: an idle program uses a few
// clock ticks in seconds, a spinning one a good part of a core.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/program.h"

namespace ferrox::e2e {

// The processor time (user and system, every thread) that process `pid` has
// used so far: utime and stime of /proc/PID/stat, in whole clock ticks.
// Throws std::runtime_error when there is no such process.
Millis CpuTime(pid_t pid);

// One look at processes that should be idle.
struct IdleLook {
  Millis period{};  // how long the look took
  Millis used{};    // the processes' processor time together meanwhile
  std::vector<Millis> each;  // each process's share of `used`, in the order given
  Millis busy{};    // what a thread of the test spinning meanwhile got
  // The processes' share, in percent of one core.
  double Percent() const;
  // The busy thread's share, in percent of one core: the yardstick.
  double BusyPercent() const;
  // The most the processes may use: a tenth of what the busy thread got,
  // and never less than `floorPercent` of one core. A program at rest uses
  // a fraction of that floor however loaded the machine is (its work comes
  // with its events and timers, not with the processor it is given); a
  // spinning loop takes a good part of what the machine leaves, on an idle
  // machine or a loaded one.
  Millis Bound(int floorPercent) const;
};

// Measures `pids` together over `period` while a thread of the test spins
// beside them at the lowest priority (SCHED_IDLE): it takes what the
// machine leaves over, and never the processor from the program, which
// would hide a loop that yields between its turns (PeekMessage under Wine
// does). `meanwhile`, when given, is called once a second on the calling
// thread during the look (a phone's heartbeat, say).
IdleLook LookAtIdle(const std::vector<pid_t>& pids, Millis period, const std::function<void()>& meanwhile = {});

// The guard: `pids`, the processes of `program` (ferrox.exe and its
// wineserver, or ferrox), use less than IdleLook::Bound, with the program's
// idleFloorPercent, over a look of two seconds. A second look is taken when
// the first is over the bound, so that the tail of a start-up cannot fail
// it; a spinning loop is busy in both. Prints the figures of each look
// whether it passes or not ("[ idle     ] <what>: ..."), and fails
// (EXPECT) naming `what`, its share of a core and the busy thread's.
void ExpectIdle(Program program, const std::string& what, const std::vector<pid_t>& pids,
                const std::function<void()>& meanwhile = {});

}  // namespace ferrox::e2e
