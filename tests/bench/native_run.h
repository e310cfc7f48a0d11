#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/native_desk.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/sim_tail.h"
#include "tests/bench/x_screen.h"
#include "tests/e2e/harness/phone_client.h"

namespace ferrox::bench {

// A program that the native part starts on its desktop.
struct Program {
  std::string name;  // also the name of its output files
  std::vector<std::string> argv;
  std::string title;
};

// The panel as a user starts it: no arguments.
const Program& Panel();

// A program on the desktop, from its launch until its window is closed.
struct Run {
  ChildProcess process;
  unsigned long window = 0;  // the program's own window, inside openbox's frame
  double startupMs = 0;
  double startupCpuMs = 0;  // its threads' time on a CPU until then
};

// Starts the program and waits for its window; throws, with where its
// output is, when no window shows within 30 s.
Run Launch(const NativeDesk& desk, XScreen& screen, const Program& program);
// Closes the window as its close box would; stops the program when it does
// not end within 10 s.
void Close(XScreen& screen, Run& run, const Program& program);

// The middle of a panel control on the screen: the panel's window where
// the X server has it, the control where the layout table puts it.
std::pair<int, int> CentreOf(XScreen& screen, unsigned long window, int id);

// Start / Initialize clicked with the mouse; returns once the command of
// kind `power` (P50's "go", P50X's "x_power") is on the line, with the
// pointer back in its corner. What goes before it (P50X's questions to the
// box) is passed over.
void StartAndInitialize(XScreen& screen, SimTail& tail, unsigned long window,
                        const std::string& power = "go");

// The program's time on a CPU and its wake-ups over one quiet stretch of
// options.idleSeconds. With `eachSecond`, it is called at the stretch's
// start and after every whole second of it (0 s, 1 s, ...): what goes on
// around the program meanwhile, done by this process.
IdleStretch MeasureStretch(const Run& run, const Program& program, const Options& options,
                           const std::function<void()>& eachSecond = nullptr);

// A phone that has read its greeting and holds the panel's locomotive;
// `steps` is the speed step mode the server gives it ("s8": 14 steps in
// P50, "s1": 126 in P50X).
std::unique_ptr<e2e::PhoneClient> Phone(uint16_t port, const std::string& name, bool heartbeat,
                                        const std::string& steps = "s8");

// The phone reverses the locomotive it holds (kPanelAddress) warm-up +
// measured times, each line the other direction: the same command as
// Change Direction. `forward` is the direction told last, and is kept.
Latencies PhoneReverses(e2e::PhoneClient& phone, SimTail& tail, const Options& options, bool& forward);

// The CPU time and wake-ups of the process `pid` over one quiet stretch of
// options.idleSeconds while `clients` clients each send one heartbeat every
// 4 s, in turn: `beat(i)` sends client i's.
IdleStretch MeasureWithBeats(pid_t pid, std::size_t clients, const std::function<void(std::size_t)>& beat,
                             const Options& options);

}  // namespace ferrox::bench
