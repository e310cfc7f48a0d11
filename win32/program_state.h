#pragma once

#include <memory>

#include "station/line/line_pacer.h"
#include "station/line/station_line.h"
#include "station/railway/loco_state.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"
#include "station/serial/serial_port.h"
#include "win32/panel_message.h"

namespace ferrox {

// Everything the program keeps for its one run: the locomotive and the one
// line to the command station, in the command set chosen for it, over this
// platform's serial ports, and the railway that phones drive too, made over
// the line. It lives until the process ends; the open port, if any, is
// released then.
struct ProgramState {
  explicit ProgramState(const LineChoice& choice) : line(link, SteadyMilliseconds, choice) {}

  LocoState loco;
  std::unique_ptr<SerialPlatform> serialPlatform = std::make_unique<PanelSerialPlatform>();
  SerialLink link{*serialPlatform};
  // Start / Initialize starts it; the line's timer drives it.
  StationLine line;
  // The panel drives through it and follows the phones and the box at its
  // address.
  Railway railway{line};
};

// Makes the program's state once, at start-up, with the line's command set
// and rate for this run.
ProgramState& MakeProgram(const LineChoice& choice);
// The state made by MakeProgram.
ProgramState& TheProgram();

}  // namespace ferrox
