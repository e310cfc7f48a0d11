#pragma once

#include <memory>

#include "station/loco_state.h"
#include "station/serial_link.h"
#include "station/serial_port.h"

namespace ferrox {

// Everything the program keeps for its one run: the locomotive and the one
// connection to the command station, over this platform's serial ports.
// It lives until the process ends; the open port, if any, is released then.
struct ProgramState {
  LocoState loco;
  std::unique_ptr<SerialPlatform> serialPlatform = MakeNativeSerialPlatform();
  SerialLink link{*serialPlatform};
};

ProgramState& TheProgram();

}  // namespace ferrox
