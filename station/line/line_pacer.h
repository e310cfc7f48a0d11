#pragma once

#include <chrono>
#include <optional>

#include "station/p50x/p50x_station.h"

namespace ferrox {

class StationLine;

// The steady clock in milliseconds: the line's clock and its frame's.
std::chrono::milliseconds SteadyMilliseconds();

// When a frame's one timer for a station line fires, and what it does then:
// the frame only starts its timer for Wait() and calls Fire() when it goes
// off (and Readable() on the port's readable event, where it has one).
//
// A port with a readable descriptor tells the frame when the box's bytes are
// there; the timer then waits for the line's NextDeadline alone. A port
// without one (a COM port in a Windows message loop) is read on the timer
// instead, every kPollInterval, but only while the P50X line waits for an
// answer or runs: in P50, and with no port open, the frame has no timer at
// all. Nothing here waits or reads in a loop.
class LinePacer {
 public:
  // How often a port without a readable descriptor is read.
  static constexpr std::chrono::milliseconds kPollInterval{10};
  // The longest single wait; the timer is set again when it fires.
  static constexpr std::chrono::milliseconds kLongestWait{60000};

  // The line must outlive the pacer; `clock` is the line's clock.
  LinePacer(StationLine& line, StationClock clock) : line_(line), clock_(std::move(clock)) {}

  // Whether the timer reads the port: P50X, a port without a readable
  // descriptor, and the line awaiting an answer or running.
  bool Polls() const;
  // How long the frame's timer waits from now, 0 to kLongestWait; none:
  // the frame stops its timer.
  std::optional<std::chrono::milliseconds> Wait() const;
  // The timer went off: reads what the box has sent when polling, then
  // ticks the line once its deadline has come.
  void Fire();
  // The port's readable event.
  void Readable();

 private:
  StationLine& line_;
  StationClock clock_;
};

}  // namespace ferrox
