#pragma once

#include <string>

namespace ferrox::bench {

// What one run of the benchmark measures, and how much of it.
struct Options {
  int clicks = 250;           // clicks, and bare writes, measured per program
  int warmup = 10;            // clicks and writes before those, not counted
  int startups = 12;          // start-ups of each program counted
  int idleRounds = 3;         // quiet stretches of each program
  double idleSeconds = 10;    // length of one quiet stretch
  double settleSeconds = 2;   // wait after a window showed, before a stretch
  bool wine = true;           // ferrox.exe under Wine
  bool native = true;         // the native ferrox on Qt: the panel's rows
  bool nativeLine = true;     // the native ferrox on the paced serial line: P50X and routes
  bool webPage = true;        // the throttle page in headless Chromium
  bool webServer = true;      // ferrox --headless --web: the browser throttle's server
  std::string out;            // also write the report here, when set
};

}  // namespace ferrox::bench
