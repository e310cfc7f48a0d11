#pragma once

#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/report.h"

namespace ferrox::bench {

// The browser throttle's server: ferrox --headless with phones and pages on
// 127.0.0.1, COM1 on ferrox-sim (P50), no display.
struct WebServerFigures {
  Latencies pageMessages;  // a page's direction message to the byte on the line
  Latencies phoneLines;    // a phone's direction line to the byte, the same command
  std::vector<IdleStretch> fourPages;  // idle with 4 pages keeping their heartbeats
};

WebServerFigures MeasureWebServer(const Options& options);
std::string WebServerReport(const WebServerFigures& figures, const Options& options);
std::vector<TargetRow> WebServerTargets(const WebServerFigures& figures);

}  // namespace ferrox::bench
