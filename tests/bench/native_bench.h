#pragma once

#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/report.h"

namespace ferrox::bench {

// One quiet stretch of a program.
struct IdleStretch {
  double cpuPercent = 0;        // of one core
  double wakeUpsPerSecond = 0;  // context switches of all its threads
};

// The native ferrox on Qt beside reference_window (a Qt window with one
// push button), both on a private desktop (Xvfb, openbox, ferrox-sim on
// COM1).
struct NativeFigures {
  Latencies clicks, writes;
  std::vector<IdleStretch> panelAtRest;    // before Start / Initialize: no port open
  std::vector<IdleStretch> panelPortOpen;  // after it: the port open, track power on
  std::vector<IdleStretch> reference;
  std::vector<double> panelStartup, referenceStartup;  // ms
};

// Throws when the desktop or a program cannot start.
NativeFigures MeasureNative(const Options& options);

// The report's section on the native ferrox, and its rows of the target
// table.
std::string NativeReport(const NativeFigures& figures, const Options& options);
std::vector<TargetRow> NativeTargets(const NativeFigures& figures);

// "6.4.2"
std::string QtVersion();

}  // namespace ferrox::bench
