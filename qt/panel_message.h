#pragma once

#include "panel/panel_events.h"
#include "station/serial/serial_port_posix.h"

namespace ferrox {

// Shows the message box as a QMessageBox without a parent, modal for the
// whole program (the panel takes no input while it is up), with the icon and
// buttons its style names. Returns kMessageOk or kMessageCancel.
int ShowPanelMessage(const PanelMessage& message);

// The termios ports, with the serial port message shown as a message box as
// well as printed, with its reason, on stderr.
class QtSerialPlatform final : public PosixSerialPlatform {
 public:
  using PosixSerialPlatform::PosixSerialPlatform;
  void ShowPortFailure() override;
};

}  // namespace ferrox
