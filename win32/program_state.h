#pragma once

#include <memory>

#include "station/loco_state.h"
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
  Railway railway{link};
  // Whether the phone server runs: the panel then records its commands in
  // the railway and follows the phones at its address.
  bool phonesServed = false;
};

ProgramState& TheProgram();

}  // namespace ferrox
