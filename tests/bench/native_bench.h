#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/native_line.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/report.h"

namespace ferrox::bench {

// The programs whose start-ups are measured: the panel, reference_window,
// and reference_window --text-first.
enum NativeProgram { kPanel, kReference, kReferenceTextFirst, kNativePrograms };

// The native ferrox on Qt beside reference_window (a Qt window with one
// push button), both on a private desktop (Xvfb, openbox, ferrox-sim on
// COM1). The start-ups also of reference_window --text-first, which loads
// its fonts before its window shows.
struct NativeFigures {
  Latencies clicks, writes;
  std::vector<IdleStretch> panelAtRest;    // before Start / Initialize: no port open
  std::vector<IdleStretch> panelPortOpen;  // after it: the port open, track power on
  std::vector<IdleStretch> reference;
  // Start-up to the mapped window, ms, of each program (kPanel...), and
  // the time on a CPU of all its threads until then.
  std::vector<double> startups[kNativePrograms];
  std::vector<double> startupCpu[kNativePrograms];

  // The phone server (--withrottle on 127.0.0.1): a phone's direction line
  // to the byte on the line, the idle CPU with 4 phones keeping their
  // heartbeats, and the resident memory each further phone adds.
  Latencies phoneLines;
  std::vector<IdleStretch> panelFourPhones;
  double memoryPerPhoneKb = 0;
  int memoryPhones = 0;

  // Whether the rows above were measured (not with --only native-line).
  bool panelRows = false;
  // The rows on the paced serial line (native_line.h), when measured.
  std::optional<LineFigures> line;
};

// The panel's rows (options.native) and the line's (options.nativeLine), on
// one desktop. Throws when the desktop or a program cannot start.
NativeFigures MeasureNative(const Options& options);

// The report's section on the native ferrox, and its rows of the target
// table.
std::string NativeReport(const NativeFigures& figures, const Options& options);
std::vector<TargetRow> NativeTargets(const NativeFigures& figures);

// "6.4.2"
std::string QtVersion();

}  // namespace ferrox::bench
