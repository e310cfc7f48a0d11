#pragma once

#include <memory>
#include <string>

#include "station/serial/serial_port.h"

namespace ferrox {

// Serial ports on the Windows communications API, by their names ("COM1" to
// "COM4"). A port that another program holds cannot be opened; an open one
// is this program's alone until it is released.
//
// ShowPortFailure and ReportStalledLine write a line for a debugger: a
// frame with a window derives from it to show the message box.
class Win32SerialPlatform : public SerialPlatform {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& name) override;
  void ShowPortFailure() override;
  void ReportStalledLine(const std::string& name) override;
};

}  // namespace ferrox
