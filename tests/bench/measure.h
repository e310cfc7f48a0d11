#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/sim_tail.h"
#include "tests/bench/x_screen.h"

namespace ferrox::bench {

// The locomotive that both panels drive at start.
inline constexpr int kPanelAddress = 1;

// A line on stderr: what the benchmark is doing now.
void Progress(const std::string& text);

void Pause(double seconds);

// Pauses of random length between clicks and writes, so that they meet a
// program's event loop (ferrox.exe's polls it every millisecond) at every
// phase rather than at one. The same seed every run.
class Pauses {
 public:
  void Between(double low, double high);

 private:
  std::mt19937 rng_{20240601};
};

// The latencies of one series of clicks or writes.
struct Latencies {
  std::vector<double> ms;   // one per measured click or write
  int missed = 0;           // no command within 3 s
  int unexpected = 0;       // a command other than the one wanted, or more than one
  std::vector<int> bytes;   // the command measured
  std::vector<int> answer;  // the box's answer to it (P50X)
};

// What each click or action must give on the line: exactly one command
// that `wanted` takes. Commands that `background` takes come on their own
// (P50X's poll of what changed, every 100 ms) and are passed over.
struct Expected {
  std::function<bool(const StationCommand&)> wanted;
  std::function<bool(const StationCommand&)> background;  // may be empty: none
};

// P50's change of direction of the panel's locomotive, nothing in the
// background.
Expected P50Reverse();

// Clicks the screen point (x, y) warm-up + measured times with the left
// button, as a hand would: the pointer to the point (in turn 4 pixels left
// and right of it, so that no two clicks make a double click), press, hold
// 40 ms, release, and 20-60 ms until the next click. A button acts on the
// release, so each latency runs from the instant just before the release went
// to the X server to the instant ferrox-sim read the command. Each click must
// give exactly one change of direction of the panel's locomotive (or what
// `expected` names).
Latencies ClickRepeatedly(XScreen& screen, SimTail& tail, int x, int y, const Options& options,
                          const Expected& expected = P50Reverse());

// Does `act` warm-up + measured times, with the clicks' pauses between;
// `act` does one action that must give one change of direction of the
// panel's locomotive, and returns the instant (MonotonicSeconds) just before
// it went out: a phone's line, for instance.
Latencies ActRepeatedly(SimTail& tail, const std::function<double()>& act, const Options& options);

// Sets the terminal `fd` raw, at 2400 baud 8N2, the command station's line.
void SetRawLine2400(int fd);

// Writes `bytes` to the pseudo-terminal `device` from this process, at 2400
// 8N2 raw, as many times as ClickRepeatedly clicks and with the same pauses:
// what the line and the simulator take without a program. Throws when the
// device cannot be opened or written.
Latencies WriteRepeatedly(const std::string& device, SimTail& tail, const std::vector<int>& bytes,
                          const Options& options);

// Start-up times (ms) of several programs measured in turn, forwards and
// backwards (ABC CBA ...), so that a drift of the machine falls on all;
// rounds + 1 of each, the first round not counted (it fills the file cache).
// Each function starts its program, waits for its window, closes it and
// returns the time. One series per function, in their order.
std::vector<std::vector<double>> AlternateStartups(
    int rounds, const std::vector<std::function<double()>>& programs);

}  // namespace ferrox::bench
