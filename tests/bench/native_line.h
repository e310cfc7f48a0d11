#pragma once

#include <string>
#include <vector>

#include "tests/bench/bench_options.h"
#include "tests/bench/measure.h"
#include "tests/bench/native_desk.h"
#include "tests/bench/paced_wire.h"
#include "tests/bench/process_usage.h"
#include "tests/bench/report.h"
#include "tests/bench/x_screen.h"

namespace ferrox::bench {

// One drag of a speed slider over 2 s, the panel's or a phone's, and what
// reached the line.
struct SliderDrag {
  int moves = 0;           // pointer motions, or V lines the phone sent
  int commands = 0;        // speed commands for the locomotive on the line meanwhile and after
  double lastMs = 0;       // from the release to the simulator's read of the last command
  bool lastRight = false;  // the last command carries the slider's last speed
};

// One route of turnouts set from a phone.
struct RouteSetting {
  double ms = 0;      // from the route line to the simulator's read of the last coil-off
  int coilsOn = 0;    // coil commands seen
  int coilsOff = 0;   // coil-off commands seen
  std::vector<double> coilOnMs;  // each coil's time on at the box: its command's read to its coil-off's
};

// The native ferrox on the serial line itself: P50X (the box answers every
// command, and is asked every 100 ms what changed) and routes of turnouts,
// all on the desktop's simulators.
struct LineFigures {
  // The wire itself: P50's change of direction written from Linux through
  // it to the P50 simulator, which its two bytes' time should show; and how
  // punctually it passed bytes on over all the rows.
  Latencies wireWrites;
  PacedWire::Lateness wire;
  // P50X: Change Direction clicked, from the release to the box's answer.
  Latencies clicks;
  // P50X: the panel's speed slider and a phone's, each dragged steadily for
  // 2 s, several times.
  std::vector<SliderDrag> panelDrags, phoneDrags;
  std::vector<int> dragCommand, dragAnswer;  // the last speed command and its answer
  // P50X: the box's knob (an operator line on the simulator's FIFO) to the
  // panel's slider on the screen and to a phone's V line.
  std::vector<double> knobToPanel, knobToPhone;
  int knobRounds = 0;
  int knobPanelMissed = 0, knobPhoneMissed = 0;
  // P50X: the panel at rest with the port open and the poll running.
  std::vector<IdleStretch> p50xPortOpen;
  // P50X, the headless program with the port open: at rest, and while a
  // feedback contact on the box goes on and off once a second (operator
  // lines into the simulator's FIFO).
  std::vector<IdleStretch> headlessPortOpen, headlessContacts;
  // Whether the program listened for the contacts (--log-contacts, where
  // this build has it); the contact changes made in those stretches, the
  // polls the box answered with its contacts-changed flag, the program's
  // reads of the changed contacts (0xCB) and the lines it printed meanwhile.
  bool contactsLogged = false;
  int contactChanges = 0, contactFlags = 0, contactReads = 0, contactLines = 0;
  // A route of kRouteTurnouts turnouts set by a phone, in P50 and in P50X.
  std::vector<RouteSetting> p50Routes, p50xRoutes;
  std::vector<int> p50CoilOn, p50CoilOff, p50xCoilOn, p50xCoilOff;  // one of each, with answers
  std::vector<int> p50xCoilOnAnswer, p50xCoilOffAnswer;
};

// Throws when a program cannot start or the line gives nothing at all.
LineFigures MeasureLine(const NativeDesk& desk, XScreen& screen, const Options& options);

std::string LineReport(const LineFigures& figures, const Options& options);
std::vector<TargetRow> LineTargets(const LineFigures& figures);

}  // namespace ferrox::bench
