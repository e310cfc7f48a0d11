#pragma once

#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/report.h"

namespace ferrox::bench {

// ferrox.exe under Wine beside reference_dialog.exe, in one session of the
// end-to-end harness (its own prefix, Xvfb, wineserver, ferrox-sim on COM1).
struct WineFigures {
  Latencies clicks, writes;
  // % of one core per round: the program's own process, and the same plus
  // the session's wineserver.
  std::vector<double> ferroxIdle, ferroxIdleWithServer;
  std::vector<double> referenceIdle, referenceIdleWithServer;
  std::vector<double> ferroxStartup, referenceStartup;  // ms
};

// Throws when the session or a program cannot start.
WineFigures MeasureWine(const Options& options);

// The report's section on ferrox.exe, and its rows of the target table.
std::string WineReport(const WineFigures& figures, const Options& options);
std::vector<TargetRow> WineTargets(const WineFigures& figures);

// "wine-9.0"
std::string WineVersion();

}  // namespace ferrox::bench
