#pragma once

#include <QStringList>

#include <string>

#include "station/serial_port_posix.h"

namespace ferrox {

// What the native panel's command line asks for.
struct CommandLine {
  enum class Action {
    Run,      // open the panel
    Help,     // print `text` on stdout and end with 0
    Version,  // the same
    Error,    // print `text` on stderr and end with 2, without a window
  };
  Action action = Action::Run;
  std::string text;
  // The devices given with --port COMn=DEVICE.
  PortMap ports;
};

// Reads the arguments (the program's name first): --port COMn=DEVICE, which
// may be given once for each of COM1 to COM4, --help and --version. Anything
// else is an error whose text names the argument and what is allowed.
CommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace ferrox
