#include "tests/e2e/harness/idle_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {
namespace {

using Clock = std::chrono::steady_clock;

Millis Since(Clock::time_point start) { return std::chrono::duration_cast<Millis>(Clock::now() - start); }

std::vector<Millis> CpuTimes(const std::vector<pid_t>& pids) {
  std::vector<Millis> times;
  for (pid_t pid : pids) times.push_back(CpuTime(pid));
  return times;
}

// The process's name as the kernel has it ("ferrox", "wineserver64").
std::string NameOf(pid_t pid) {
  std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name.empty() ? std::to_string(pid) : name;
}

std::string Percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %%", value);
  return text;
}

}  // namespace

Millis CpuTime(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may hold spaces: fields count from the
  // last ')'. utime and stime are fields 14 and 15, in clock ticks.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no process " + std::to_string(pid));
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return Millis((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

double IdleLook::Percent() const { return period.count() ? 100.0 * double(used.count()) / double(period.count()) : 0; }

double IdleLook::BusyPercent() const {
  return period.count() ? 100.0 * double(busy.count()) / double(period.count()) : 0;
}

Millis IdleLook::Bound(int floorPercent) const { return std::max(busy / 10, period * floorPercent / 100); }

IdleLook LookAtIdle(const std::vector<pid_t>& pids, Millis period, const std::function<void()>& meanwhile) {
  std::atomic<bool> stop = false;
  std::atomic<long long> busyNs = 0;
  const std::vector<Millis> before = CpuTimes(pids);
  const Clock::time_point start = Clock::now();
  std::thread spinner([&] {
    clockid_t clock;
    pthread_getcpuclockid(pthread_self(), &clock);
    sched_param lowest = {};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest);
    volatile unsigned long long spins = 0;
    while (!stop.load(std::memory_order_relaxed)) spins = spins + 1;
    timespec t = {};
    clock_gettime(clock, &t);
    busyNs = t.tv_sec * 1'000'000'000LL + t.tv_nsec;
  });
  for (Millis left = period; left > Millis::zero(); left = period - Since(start)) {
    if (meanwhile) meanwhile();
    std::this_thread::sleep_for(std::min<Millis>(left, 1s));
  }
  stop = true;
  spinner.join();
  IdleLook look;
  look.period = Since(start);
  const std::vector<Millis> after = CpuTimes(pids);
  for (size_t i = 0; i < pids.size(); ++i) {
    look.each.push_back(after[i] - before[i]);
    look.used += look.each.back();
  }
  look.busy = Millis(busyNs / 1'000'000);
  return look;
}

void ExpectIdle(Program program, const std::string& what, const std::vector<pid_t>& pids,
                const std::function<void()>& meanwhile) {
  const int floorPercent = TraitsOf(program).idleFloorPercent;
  std::string figures;
  bool idle = false;
  for (int round = 1; round <= 2 && !idle; ++round) {
    const IdleLook look = LookAtIdle(pids, 2s, meanwhile);
    const Millis bound = look.Bound(floorPercent);
    idle = look.used < bound;
    std::ostringstream line;
    line << what << ": " << Percent(look.Percent()) << " of a core (" << look.used.count() << " ms in "
         << look.period.count() << " ms";
    if (pids.size() > 1)
      for (size_t i = 0; i < pids.size(); ++i) line << ", " << NameOf(pids[i]) << " " << look.each[i].count() << " ms";
    line << "); a busy thread of the test got " << Percent(look.BusyPercent()) << " (" << look.busy.count()
         << " ms); bound " << bound.count() << " ms; look " << round;
    figures = line.str();
    std::cout << "[ idle     ] " << figures << std::endl;
  }
  EXPECT_TRUE(idle) << "spins at rest: " << figures << " (the bound: a tenth of the busy thread's time, at least "
                    << floorPercent << " % of a core)";
}

}  // namespace ferrox::e2e
