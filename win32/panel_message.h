#pragma once

#include "panel/panel_events.h"
#include "station/serial/serial_port_win32.h"

namespace ferrox {

// Shows the message box with the style it names (its icon, buttons and
// modality) and returns the button that closed it (kMessageOk,
// kMessageCancel).
int ShowPanelMessage(const PanelMessage& message);

// The serial ports, with the serial port message shown as the panel's
// message box.
class PanelSerialPlatform final : public Win32SerialPlatform {
 public:
  void ShowPortFailure() override;
};

}  // namespace ferrox
