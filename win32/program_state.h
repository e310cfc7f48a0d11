#pragma once

#include <memory>

#include "station/loco_state.h"
#include "station/p50_command_station.h"
#include "station/railway.h"
#include "station/serial_link.h"
#include "station/serial_port.h"

namespace ferrox {

// Everything the program keeps for its one run: the locomotive and the one
// connection to the command station, over this platform's serial ports, and
// the railway that phones drive too. It lives until the process ends; the
// open port, if any, is released then.
struct ProgramState {
  LocoState loco;
  std::unique_ptr<SerialPlatform> serialPlatform = MakeNativeSerialPlatform();
  SerialLink link{*serialPlatform};
  P50CommandStation station{link};
  // The panel drives through it and follows the phones at its address.
  Railway railway{station};
};

ProgramState& TheProgram();

}  // namespace ferrox
