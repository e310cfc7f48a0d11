#pragma once

#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/report.h"

namespace ferrox::bench {

// The throttle page in headless Chromium (a phone's viewport), served by
// ferrox --headless --web against ferrox-sim --p50x, holding a locomotive
// as a person beside the layout would leave it: what the page costs the
// browser at rest, and what it loads.
struct WebPageFigures {
  std::vector<IdleStretch> renderers;  // the renderer processes, summed
  std::vector<IdleStretch> browser;    // every process of the browser, chromedriver's children
  long long transferBytes = 0;         // the page's answers as they came over the network
  long long bodyBytes = 0;             // the files' bytes as the browser read them
  std::vector<std::string> files;      // "path bytes", as the browser fetched them
  std::vector<std::string> beyond;     // every request to anywhere but the page's own origin
  int requests = 0;                    // every request the browser made, the WebSocket's included
};

WebPageFigures MeasureWebPage(const Options& options);
std::string WebPageReport(const WebPageFigures& figures, const Options& options);
std::vector<TargetRow> WebPageTargets(const WebPageFigures& figures);

}  // namespace ferrox::bench
