#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "station/p50/p50_command_station.h"
#include "station/railway/railway.h"
#include "station/turnouts/line_binding.h"
#include "tests/throttle/recording_line.h"
#include "throttle/layout_file.h"
#include "throttle/throttle_server.h"

namespace ferrox {

// The turnouts of an open P50 line on a clock that moves only when the test
// moves it: what a throttle server's turnout commands put on the line, each
// write with the time it went out.
struct TimedTurnoutLine {
  using Lines = std::vector<std::string>;

  int Ms() const {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
  }
  // The commands written since the last call, each as "<ms> <bytes>".
  void Collect() {
    for (const RecordingLine::Bytes& write : line.Take()) {
      std::string entry = std::to_string(Ms());
      for (uint8_t byte : write) {
        entry += ' ';
        entry += std::to_string(byte);
      }
      written.push_back(entry);
    }
  }
  // A frame's timer: ticks the queue at each of its deadlines up to `ms`
  // from the start; what reached the line, with its times.
  Lines RunTo(int ms) {
    Collect();
    const auto until = start + std::chrono::milliseconds(ms);
    for (auto deadline = turnouts.Queue().NextDeadline(); deadline && *deadline <= until;
         deadline = turnouts.Queue().NextDeadline()) {
      now = std::max(now, *deadline);
      turnouts.Queue().Tick();
      Collect();
    }
    now = std::max(now, until);
    return std::exchange(written, {});
  }

  RecordingLine line;
  P50CommandStation p50{line.link};
  Railway railway{p50};
  const ThrottleClock::time_point start{std::chrono::hours(1)};
  ThrottleClock::time_point now = start;
  RailwayTurnouts turnouts{railway, line.link, std::chrono::milliseconds(Layout::kDefaultCoilMs),
                           [this] { return now; }};
  Lines written;
};

}  // namespace ferrox
